"""The interpreter has 8 dict watchers for all its extensions. Where the host's other extensions
have taken them all, Belvane still imports, and every callable gives the results and makes the
calls that the plain Python gives and makes, looking its globals up at every use; a module
imported once a watcher is free again uses it, and gives it back when it goes."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The suites that hold the callables against the plain Python in this process, and that
# replace the globals and the host's modules between and during calls.
IN_PROCESS_SUITES = [
    "simulation",
    "frame/test_module_frame.py",
    "frame/test_bet_sizing.py",
    "frame/test_form_data.py",
    "frame/test_streets.py",
    "live_run",
]


@pytest.mark.slow
def test_the_strategy_suites_pass_with_every_watcher_taken():
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "pytest",
            "-p",
            "dict_watchers_taken",
            "-p",
            "no:cacheprovider",
            *(os.path.join(TESTS, suite) for suite in IN_PROCESS_SUITES),
        ],
        cwd=os.path.dirname(TESTS),
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert "dict watchers taken before the tests: 8" in done.stdout
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-2000:]


CYCLES = """
import builtins, gc, itertools, sys, types, _testcapi
from run_reference import Namespace

def take_all():
    taken = []
    while True:
        try:
            taken.append(_testcapi.add_dict_watcher(0))
        except RuntimeError:
            return taken

def free_watchers():
    taken = take_all()
    for watcher in taken:
        _testcapi.clear_dict_watcher(watcher)
    return len(taken)

def journal(make_globals):
    # A few runs on a scripted wheel, with globals replaced between them and during one.
    log = []
    host = types.ModuleType("Percentages")
    numbers = itertools.cycle([10, 0, 0, 10, 35, 10, 10, 0])
    spins = 0
    def wheel():
        nonlocal spins
        spins += 1
        if spins == 3:
            ns.round = recording_round
        log.append("spin")
        return next(numbers)
    def recording_stake(*args):
        log.append(("find_bet_amount", args))
        return own(*args)
    def recording_round(number, ndigits=None):
        log.append(("round", number, ndigits))
        return builtins.round(number, ndigits)
    host.spin_wheel = wheel
    ns = make_globals(host)
    own = ns.find_bet_amount
    log.append(ns.Belvane_Simulator(1, 100, 5, 100))
    ns.find_bet_amount = recording_stake
    log.append(ns.Belvane_Simulator(0.5, 200, 20, 150))
    del ns.round
    ns.find_bet_amount = own
    log.append(ns.Belvane_Percentage(1, 100, 5, 100, "u", True))
    log.append(ns.Belvane_Simulator(0.1, 50.37, 3, 40))
    return log

def on_module(host):
    Belvane.Percentages = host
    return Belvane

taken = take_all()
for freed in (False, True, False, True, False):
    if freed:
        _testcapi.clear_dict_watcher(taken.pop())
    free_before = free_watchers()
    import Belvane
    free_during = free_watchers()
    assert journal(on_module) == journal(Namespace)
    del sys.modules["Belvane"], Belvane
    gc.collect()
    free_after = free_watchers()
    taken += take_all()
    print(free_before, free_during, free_after)
"""


def test_drop_and_reimport_with_and_without_a_free_watcher():
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(CYCLES)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    # Free watchers before the import, while the module lives, and once it is gone: a module
    # takes the one free watcher and gives it back, and one that finds none takes none.
    assert done.stdout.split("\n")[:-1] == ["0 0 0", "1 0 1", "0 0 0", "1 0 1", "0 0 0"]
