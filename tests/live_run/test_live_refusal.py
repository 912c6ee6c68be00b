"""The refusal of "Stake_us", for real: a child process shows the Tk error box on the X display,
the test closes it as a user would, and the process has to end with status 0 a second later
without touching the host or its saved form."""

import json
import os
import subprocess
import sys
import time

import pytest

# The child journals to a file as it goes: os._exit runs no clean-up, so nothing written at
# exit would survive. The box and the window are the real ones; the wrappers only watch.
CHILD = r"""
import json, os, sys, time, types
journal = open(os.environ["JOURNAL"], "a", buffering=1)
def log(*entry):
    journal.write(json.dumps(entry) + "\n")

import host_script
class Journal(list):
    def append(self, call):
        log("host", call[0], call[1])
host_script.calls = Journal()

import tkinter
import Belvane

class WatchedTk(tkinter.Tk):
    def withdraw(self):
        log("withdraw")
        super().withdraw()

    def attributes(self, *args):
        log("attributes", list(args))
        return super().attributes(*args)

    def destroy(self):
        log("destroy", time.monotonic())
        super().destroy()

real_showerror = Belvane.messagebox.showerror
def showerror(*args, **kwargs):
    root = kwargs["parent"]
    log("showerror", list(args), sorted(kwargs), root.state())
    answer = real_showerror(*args, **kwargs)
    log("closed", time.monotonic())
    return answer

Belvane.tk = types.SimpleNamespace(Tk=WatchedTk)
Belvane.messagebox = types.SimpleNamespace(showerror=showerror)
Belvane.read_data_from_file = lambda path: log("read", path)
Belvane.Belvane_Strategy("Stake_us", "T1", "USD", 1, 100, 10, 50, 0, "p@example.org", "v2", True)
log("returned")
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()


def wait_for_box(child, title, limit=30.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()
        if found:
            return found[0]
        if child.poll() is not None:
            pytest.fail(f"the process ended ({child.returncode}) without an error box: {child.stderr.read()}")
        time.sleep(0.1)
    pytest.fail("no error box appeared")


@pytest.mark.slow
@pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs an X display (the suite runs under xvfb-run)")
def test_stake_us_shows_the_error_box_and_ends_the_process(tmp_path):
    form = tmp_path / "Vantor_Roulette" / "form_data.txt"
    form.parent.mkdir()
    form.write_text(json.dumps({"Belvane_progs": "2,3"}))
    before = form.read_bytes(), form.stat().st_mtime_ns
    journal = tmp_path / "journal.txt"

    env = {**os.environ, "APPDATA": str(tmp_path), "JOURNAL": str(journal)}
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        box = wait_for_box(child, "Belvane")
        title = xdotool("getwindowname", box)
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "Return")
        closed = time.monotonic()
        status = child.wait(timeout=30)
        ended = time.monotonic()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()

    assert status == 0, child.stderr.read()
    assert title == "Belvane"
    entries = [json.loads(line) for line in journal.read_text().splitlines()]
    # no host call, no read of the form, no return to the caller
    assert [e[0] for e in entries] == ["withdraw", "attributes", "showerror", "closed", "destroy"]
    assert entries[1] == ["attributes", ["-topmost", True]]
    assert entries[2][1:] == [["Belvane", "This strategy doesn't work on Live88 tables yet. "], ["parent"], "withdrawn"]
    pause = entries[4][1] - entries[3][1]
    assert 0.95 <= pause < 5
    assert ended - closed >= 0.95
    assert child.stdout.read() == ""
    assert (form.read_bytes(), form.stat().st_mtime_ns) == before
