"""The output folder, written so that nothing is lost: a run writes into a fresh folder beside
--out and moves it into place only when it is complete, so a failed or interrupted run leaves
the previous results as they were. The demo replaces only a folder that holds its marker file
(or nothing at all), never one with files of someone else's."""

import os
import shutil
import signal
import tempfile

MARKER = ".belvane-demo"
MARKER_TEXT = "Written by ./run demo. The next demo run into this folder replaces it whole.\n"


class OutputError(Exception):
    """--out cannot be used; the message says why."""


def made_by_demo(folder):
    return os.path.isfile(os.path.join(folder, MARKER))


def _check_target(target, shown):
    if not os.path.lexists(target):
        return
    if not os.path.isdir(target):
        raise OutputError(f"{shown} is a file, not a folder")
    try:
        entries = os.listdir(target)
    except OSError as e:
        raise OutputError(f"cannot read the folder {shown}: {e.strerror}") from None
    if entries and MARKER not in entries:
        raise OutputError(
            f"{shown} holds files that the demo did not write; give a new or empty folder, or one written by the demo"
        )


def _check_writable(target, shown):
    """The run's folder takes the place of `target` at the end: a folder that takes no new file
    (read-only, or a file system mounted there) would be found out only then."""
    if not os.path.isdir(target):
        return
    try:
        fd, probe = tempfile.mkstemp(prefix=f"{MARKER}.", suffix=".probe", dir=target)
    except OSError as e:
        raise OutputError(f"cannot write in {shown}: {e.strerror or e}") from None
    os.close(fd)
    os.remove(probe)
    if os.path.ismount(target):
        raise OutputError(f"{shown} is a mount point, which the demo cannot replace; give a folder inside it")


class Output:
    """The run's files go into `folder` (the staging folder); `target` is where they end up."""

    def __init__(self, target, shown):
        self.target = target
        self.shown = shown
        _check_target(target, shown(target))
        _check_writable(target, shown(target))
        parent = os.path.dirname(target)
        existing = parent
        while not os.path.lexists(existing):
            existing = os.path.dirname(existing)
        if not os.path.isdir(existing):
            raise OutputError(f"{shown(existing)} is a file, not a folder")
        try:
            os.makedirs(parent, exist_ok=True)
            self.folder = tempfile.mkdtemp(prefix=f".{os.path.basename(target)}.", suffix=".partial", dir=parent)
        except OSError as e:
            raise OutputError(f"cannot write in {shown(parent)}: {e.strerror or e}") from None
        try:
            # mkdtemp keeps its folder to its owner; the results are an ordinary folder.
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(self.folder, 0o777 & ~mask)
            with open(os.path.join(self.folder, MARKER), "w", encoding="utf-8") as f:
                f.write(MARKER_TEXT)
        except OSError as e:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise OutputError(f"cannot write in {shown(parent)}: {e.strerror or e}") from None

    def path(self, *names):
        """Where to write a file of the run now."""
        return os.path.join(self.folder, *names)

    def final(self, path):
        """Where a file written at `path` will be once the run is complete."""
        return os.path.join(self.target, os.path.relpath(path, self.folder))

    def show(self, path):
        return self.shown(self.final(path))

    def discard(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def commit(self):
        """Move the complete run into place; the folder it replaces goes only after that."""
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            old = None
            if os.path.lexists(self.target):
                _check_target(self.target, self.shown(self.target))
                old = self.folder[: -len(".partial")] + ".previous"
                os.rename(self.target, old)
            os.rename(self.folder, self.target)
            if old is not None:
                if made_by_demo(old):
                    shutil.rmtree(old)
                else:
                    os.rmdir(old)  # it was empty
        finally:
            signal.signal(signal.SIGINT, previous)
