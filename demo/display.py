"""An X display for the strategy module, whose imports (pyautogui, pynput) need one on Linux.
When DISPLAY is unset, or names a display that does not answer, the demo starts a virtual one
(Xvfb) of its own for as long as it runs."""

import contextlib
import os
import shutil
import subprocess
import sys


class DisplayError(Exception):
    pass


def answers():
    """Whether the display in DISPLAY takes a connection."""
    try:
        from Xlib import display, error
    except ImportError:  # nothing to ask with; the imports will tell
        return True
    try:
        display.Display().close()
    except (error.DisplayError, OSError):
        return False
    return True


@contextlib.contextmanager
def virtual(screen="1280x1024x24"):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        raise DisplayError("the demo needs an X display: set DISPLAY, or install Xvfb (Debian package xvfb)")
    read, write = os.pipe()
    try:
        server = subprocess.Popen(
            [xvfb, "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write,),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
    except OSError as e:
        os.close(read)
        raise DisplayError(f"the virtual display (Xvfb) did not start: {e}") from None
    finally:
        os.close(write)
    try:
        with os.fdopen(read, encoding="ascii") as f:
            number = f.readline().strip()
        if not number:
            raise DisplayError("the virtual display (Xvfb) did not start")
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = f":{number}"
        try:
            yield os.environ["DISPLAY"]
        finally:
            if previous is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = previous
    finally:
        server.terminate()
        server.wait()


@contextlib.contextmanager
def ensure():
    if not sys.platform.startswith("linux"):
        yield
        return
    name = os.environ.get("DISPLAY")
    if name and answers():
        yield
        return
    if name:
        print(f"DISPLAY={name} does not answer; the demo uses a virtual display", file=sys.stderr)
    with virtual():
        yield
