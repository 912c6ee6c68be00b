"""What the bundling tests share: the PyInstaller command that docs/bundling.md shows, a build
with it, and a start of the frozen host program."""

import json
import os
import subprocess
import sys
from pathlib import Path

from processes import python_env

ROOT = Path(__file__).resolve().parents[2]
# The folder of host_program.py, the host that the tests freeze.
PROGRAM_FOLDER = ROOT / "tests" / "freeze"

NAME = "frozen_host"
# Paths relative to the project's folder, as a host's developer runs the command from theirs.
ARGUMENTS = [
    "--name",
    NAME,
    "--paths",
    "tests/lib/host",
    "--hidden-import",
    "Belvane",
    "--hidden-import",
    "Add_strategy_Belvane",
    "--hidden-import",
    "belvane_odds",
    "--add-data",
    "tests/host_interface/index.html:.",
    "--add-data",
    "tests/host_interface/scripts.js:.",
    "tests/freeze/host_program.py",
]


def command(mode):
    return ["pyinstaller", mode, *ARGUMENTS]


def absolute(argument):
    """An argument with its project path made absolute: the build runs in a folder of its own,
    and PyInstaller takes a relative data path from the folder of the spec file."""
    if argument.startswith("tests/"):
        path, colon, destination = argument.partition(":")
        return str(ROOT / path) + colon + destination
    return argument


def freeze(mode, folder):
    # No display for the build: the hooks find the back-ends without importing them.
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "PyInstaller",
            mode,
            *map(absolute, ARGUMENTS),
            "--distpath",
            str(folder / mode.strip("-")),
            "--workpath",
            str(folder / "work"),
            "--specpath",
            str(folder),
            "--noconfirm",
            "--log-level",
            "WARN",
        ],
        cwd=folder,
        env=env,
        capture_output=True,
        text=True,
        timeout=900,
    )
    assert done.returncode == 0, done.stderr[-5000:]


def start(executable, report, *arguments):
    """Starts a frozen host, which writes what it saw into the report, and returns that."""
    done = subprocess.run([str(executable), str(report), *arguments], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-5000:]
    assert done.stdout.splitlines() == [], "the installer reported a failure"
    return json.loads(report.read_text())


def unfrozen():
    """The frozen host's globals and figures, from the same calls in a fresh interpreter."""
    code = (
        "import json, Belvane, host_program; print(json.dumps({'globals': [n for n in vars(Belvane)"
        " if not n.startswith('__')], **host_program.figures()}))"
    )
    done = subprocess.run(
        [sys.executable, "-c", code], env=python_env(PROGRAM_FOLDER), capture_output=True, text=True, timeout=300
    )
    assert done.returncode == 0, done.stderr[-5000:]
    return json.loads(done.stdout)
