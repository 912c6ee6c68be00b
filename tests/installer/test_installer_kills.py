"""An install killed outright at any moment: the next install finds each file as it was or as
the killed one left it installed, never part-written, and the folder as the host keeps it."""

import os
import random
import signal
import time

import pytest
from installer_support import (
    EXPECTED,
    HOST_FILES,
    MODULE,
    SAMPLE,
    built_module,
    import_in_fresh_process,
    platform_text,
    run_python,
    start_python,
    with_host_files,
)

pytestmark = pytest.mark.skipif(
    not hasattr(signal, "SIGKILL") or not hasattr(os, "link"),
    reason="needs a way to kill a process outright, and hard links",
)

# Lines after every anchor, so that the page is large and the insertions leave them as they are.
FILLER = "".join(f"<!-- {i:07d} {'.' * 60} -->\n" for i in range(250_000))
PAGE = (SAMPLE / "index.html").read_text() + FILLER
ORIGINAL = {"index.html": PAGE.encode(), "scripts.js": (SAMPLE / "scripts.js").read_bytes()}
ONCE = {
    "index.html": platform_text((EXPECTED / "index.html").read_text() + FILLER),
    "scripts.js": platform_text((EXPECTED / "scripts.js").read_text()),
}
TWICE = {
    "index.html": platform_text((EXPECTED / "installed_twice/index.html").read_text() + FILLER),
    "scripts.js": platform_text((EXPECTED / "installed_twice/scripts.js").read_text()),
}


def large_linked_page(folder):
    """The host's files, the page tens of MB and with a second hard link, so it is written in
    place."""
    for name, content in ORIGINAL.items():
        (folder / name).write_bytes(content)
    os.link(folder / "index.html", folder / "link.html")


def journal(folder, name):
    path = folder / f".{name}.journal"
    return path.read_bytes() if path.exists() else None


def state_after_kill(folder):
    """Per file: "original" or "installed", by what the file holds, or "original" when it is
    torn and its journal holds the original; anything else fails here."""
    state = {}
    for name in HOST_FILES:
        left, kept = (folder / name).read_bytes(), journal(folder, name)
        if left in (ORIGINAL[name], ONCE[name]):
            state[name] = "original" if left == ORIGINAL[name] else "installed"
            continue
        assert ONCE[name].startswith(left), f"{name}: {len(left)} bytes, neither content nor a part of the new"
        assert kept is not None and ORIGINAL[name] in kept, f"{name}: torn, and no journal holds the original"
        state[name] = "original"
    return state


def wait_until_the_page_shrinks(install, page):
    while os.stat(page).st_size >= len(PAGE) and install.poll() is None:
        pass


@pytest.mark.slow
def test_a_kill_at_any_moment_loses_nothing_of_the_host_files(module_folder):
    large_linked_page(module_folder)
    started = time.monotonic()
    assert start_python(module_folder, f"import {MODULE}").wait() == 0
    whole_run = time.monotonic() - started
    rng = random.Random(19)
    kills = 14
    # Spread over the run from its reading of the files to a little past its end, and a few as
    # soon as the write has emptied the page.
    moments = [whole_run * (0.3 + 0.8 * (k + rng.random()) / kills) for k in range(kills)] + ["shrinks"] * 4
    during_the_write = 0
    for moment in moments:
        for name in ("link.html", *HOST_FILES):
            (module_folder / name).unlink()
        large_linked_page(module_folder)
        install = start_python(module_folder, f"import {MODULE}")
        if moment == "shrinks":
            wait_until_the_page_shrinks(install, module_folder / "index.html")
        else:
            time.sleep(moment)
        install.kill()
        install.wait()
        during_the_write += journal(module_folder, "index.html") is not None
        state = state_after_kill(module_folder)

        run = import_in_fresh_process(module_folder)
        assert run.stdout == ""
        for name in HOST_FILES:
            assert (module_folder / name).read_bytes() == (ONCE if state[name] == "original" else TWICE)[name], name
        assert (module_folder / "link.html").read_bytes() == (module_folder / "index.html").read_bytes()
        assert sorted(os.listdir(module_folder)) == sorted([built_module().name, "link.html", *HOST_FILES])
    assert during_the_write > 0


LEFTOVERS = [".index.html.uym5233t.tmp", ".scripts.js.36wbxf_v.tmp", ".index.html.a_0b1c2d.tmp"]
NOT_OURS = [
    ".index.html.uym5233.tmp",
    ".index.html.UYM5233T.tmp",
    ".index.html.uym5233t.bak",
    "index.html.uym5233t.tmp",
    ".link.html.uym5233t.tmp",
    ".scripts.js.36wbxf_v.tmp.tmp",
    "Add_strategy_Belvane.lock",
]


@pytest.mark.parametrize("lock", ["held", "none to be had"])
def test_the_copies_that_killed_runs_left_go_when_the_folder_is_locked(module_folder, lock):
    with_host_files(module_folder)
    for name in LEFTOVERS + NOT_OURS:
        (module_folder / name).write_text("a full copy\n")
    # Without fcntl (and, off Windows, without msvcrt) the run goes on unlocked.
    no_lock = "import sys\nsys.modules['fcntl'] = None\n" if lock == "none to be had" else ""
    done = run_python(module_folder, no_lock + f"import {MODULE}")
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    left = sorted(set(os.listdir(module_folder)) - {built_module().name, *HOST_FILES})
    assert left == sorted(NOT_OURS + (LEFTOVERS if lock == "none to be had" else []))
