"""Installs in several processes at once: each holds a lock on the host's folder for its whole
run, so each adds exactly one set of fragments, as installs made one after another would."""

import os
import shutil
import signal
import time

import pytest
from installer_support import (
    HOST_FILES,
    MODULE,
    SAMPLE,
    built_module,
    expected,
    host_files,
    import_in_fresh_process,
    start_python,
    with_host_files,
)

try:
    import fcntl
except ImportError:
    fcntl = None

INSTALLED = {name: expected(name) for name in HOST_FILES}
UNTOUCHED = {name: (SAMPLE / name).read_bytes() for name in HOST_FILES}

# An install that starts when the file named by its second argument appears, after it has
# made the file named by its first.
INSTALL = f"""
import os, sys, time
{{lock}}
open(sys.argv[1], "w").close()
while not os.path.exists(sys.argv[2]):
    time.sleep(0.001)
import {MODULE}
"""

# Where the interpreter has no fcntl (Windows), the byte lock of msvcrt: here a stand-in over
# POSIX record locks, with the calls and errors of the real one.
BYTE_LOCK = """
import errno, fcntl, sys, types
msvcrt = types.ModuleType("msvcrt")
msvcrt.LK_UNLCK, msvcrt.LK_LOCK, msvcrt.LK_NBLCK = 0, 1, 2
def locking(fd, mode, nbytes):
    if mode == msvcrt.LK_UNLCK:
        return fcntl.lockf(fd, fcntl.LOCK_UN, nbytes)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, nbytes)
    except OSError:
        raise OSError(errno.EACCES, "Permission denied") from None
msvcrt.locking = locking
sys.modules["msvcrt"] = msvcrt
sys.modules["fcntl"] = None
"""
LOCKS = {"flock": "", "byte lock": BYTE_LOCK}


def fragments(folder):
    page, script = (folder / "index.html").read_text(), (folder / "scripts.js").read_text()
    return {
        "option": page.count('<option value="Belvane">Belvane</option>'),
        "progression block": page.count('<div id="Belvane-progs-container" class="hidden">'),
        "toggle call": script.splitlines().count("toggleBelvaneOptions();"),
        "toggle function": script.count("function toggleBelvaneOptions() {"),
    }


def start_together(module_folder, marks, count, lock=""):
    """`count` installs, let go at once when all of them are ready."""
    go = marks / "go"
    installs = [
        start_python(module_folder, INSTALL.format(lock=lock), str(marks / f"ready-{i}"), str(go)) for i in range(count)
    ]
    while len(list(marks.glob("ready-*"))) < count:
        assert all(install.poll() is None for install in installs), [finished(install) for install in installs]
        time.sleep(0.005)
    go.touch()
    return installs


def finished(install):
    out, err = install.communicate(timeout=60)
    return install.returncode, out, err


@pytest.mark.skipif(fcntl is None, reason="the byte lock's stand-in is built on fcntl")
@pytest.mark.parametrize("lock", LOCKS)
@pytest.mark.parametrize("count", [2, 6])
def test_concurrent_installs_add_one_set_of_fragments_each(module_folder, tmp_path, count, lock):
    in_turn = tmp_path / "in_turn"
    shutil.copytree(module_folder, in_turn)
    with_host_files(in_turn)
    for _ in range(count):
        import_in_fresh_process(in_turn)

    for round in range(3):
        with_host_files(module_folder)
        marks = tmp_path / f"round-{round}"
        marks.mkdir()
        installs = start_together(module_folder, marks, count, LOCKS[lock])
        assert [finished(install) for install in installs] == [(0, "", "")] * count
        assert fragments(module_folder) == dict.fromkeys(fragments(module_folder), count)
        assert host_files(module_folder) == host_files(in_turn)


@pytest.fixture
def folder_locked(module_folder):
    """The host's folder, locked by this process as an install locks it."""
    with_host_files(module_folder)
    fd = os.open(module_folder, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX)
    yield fd
    os.close(fd)


@pytest.mark.skipif(fcntl is None, reason="locks the folder with flock")
@pytest.mark.parametrize("then", ["lock released", "ctrl-c"])
def test_an_install_waits_for_the_lock_on_the_folder(module_folder, tmp_path, folder_locked, then):
    (tmp_path / "go").touch()
    (install,) = start_together(module_folder, tmp_path, 1)
    time.sleep(0.5)
    assert install.poll() is None
    assert host_files(module_folder) == UNTOUCHED
    if then == "ctrl-c":
        install.send_signal(signal.SIGINT)
        returncode, out, err = finished(install)
        assert returncode != 0 and "KeyboardInterrupt" in err
        assert host_files(module_folder) == UNTOUCHED
    else:
        fcntl.flock(folder_locked, fcntl.LOCK_UN)
        assert finished(install) == (0, "", "")
        assert host_files(module_folder) == INSTALLED


@pytest.mark.skipif(not hasattr(signal, "SIGKILL"), reason="needs a way to kill a process outright")
def test_an_install_killed_during_its_run_leaves_the_folder_to_the_next(module_folder, tmp_path):
    with_host_files(module_folder)
    stuck = tmp_path / "stuck"
    stop_in_the_run = f"""
real_realpath = os.path.realpath
def realpath(path, *args, **kwargs):
    if str(path).endswith("scripts.js"):
        open({str(stuck)!r}, "w").close()
        time.sleep(600)
    return real_realpath(path, *args, **kwargs)
os.path.realpath = realpath
"""
    (tmp_path / "go").touch()
    (install,) = start_together(module_folder, tmp_path, 1, stop_in_the_run)
    while not stuck.exists():
        assert install.poll() is None
        time.sleep(0.01)
    install.kill()
    install.wait()
    assert host_files(module_folder) == UNTOUCHED
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == INSTALLED
    # The killed run's copy of the page is gone with it.
    assert sorted(os.listdir(module_folder)) == sorted([built_module().name, *HOST_FILES])
