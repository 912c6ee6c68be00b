"""Ctrl-C ends every long loop at once, also where the loop runs no Python code of its own: a
C-level host operation (`operator.is_not` as `is_light`, an itertools or numpy wheel), a long
progression of floats, a walk over run states. The interpreter sees a signal only where a loop
checks for it, so each call runs in a child process under a repeating timer of CPU time whose
handler notes when it runs: the largest CPU time between two of its runs is the longest the
loop went without a check. After a set CPU time the handler raises KeyboardInterrupt, as Ctrl-C
does, and the call has to end with it."""

import json
import subprocess
import sys
import textwrap

import pytest

# A child process for every case, each run for a set CPU time.
pytestmark = pytest.mark.slow

CHILD = """
import functools, itertools, json, operator, os, signal, sys, time
import numpy
import Belvane, Percentages, Spinwright, belvane_odds, host_script
from clock import Clock, FixedDate

class Amount(float):
    pass

Belvane.time, Belvane.datetime = Clock(), FixedDate()
host_script.script("Spinwright", get_base_units=[0.01, 0.02], is_light=False)
RUN = 0.4  # CPU seconds before the interrupt
{setup}

began = last = None
gaps = []

def check(signum, frame):
    global last
    now = time.process_time()
    gaps.append(now - last)
    last = now
    if now - began > RUN:
        signal.setitimer(signal.ITIMER_PROF, 0, 0)
        raise KeyboardInterrupt

signal.signal(signal.SIGPROF, check)
began = last = time.process_time()
signal.setitimer(signal.ITIMER_PROF, 0.001, 0.001)
try:
    {call}
except KeyboardInterrupt:
    print(json.dumps(dict(gap=max(gaps), checks=len(gaps), cpu=time.process_time() - began)))
else:
    print("returned")
finally:
    signal.setitimer(signal.ITIMER_PROF, 0, 0)
"""

NUMPY_WHEEL = "Percentages.spin_wheel = functools.partial(numpy.random.default_rng(1).integers, 0, 37)"
ALWAYS_HIT = "Percentages.spin_wheel = itertools.repeat(10).__next__"
STAYS_LIT = "Spinwright.is_light = operator.is_not"
LIVE_RUN = "Belvane.Belvane_Strategy('c', 't', 'EUR', 1, 100, 10, 100, {number}, 'a@b.c', 2, False)"
# The host's form data never comes, and the reader in its place is a C callable.
NO_FORM_DATA = """
os.environ["APPDATA"] = os.getcwd()
Belvane.read_data_from_file = {}.get
"""

CASES = {
    # The live run: the wait while the table stays lit, and the wait for the form data.
    "the wait while the table is lit": (STAYS_LIT, LIVE_RUN.format(number=[2, 3])),
    "the wait for the form data": (NO_FORM_DATA, LIVE_RUN.format(number=0)),
    # Every spin a hit, the goal out of reach: a run that would go on for minutes.
    "a run on machine amounts": (ALWAYS_HIT, "Belvane.Belvane_Simulator(0.1, 100, 10**9, 100)"),
    "a run on the interpreter's numbers": (ALWAYS_HIT, "Belvane.Belvane_Simulator(Amount(0.1), 100, 10**9, 100)"),
    # Runs of millions of spins each, on a wheel that returns numpy integers.
    "an estimate": (NUMPY_WHEEL, "Belvane.Belvane_Percentage(0.01, 10**6, 10**6, 10**6, 'u', True)"),
    "the base-unit search": (
        NUMPY_WHEEL,
        "Belvane.Belvane_Optimal_Base_Unit('c', 't', 'EUR', 10**6, 10**6, 10**6, 'u')",
    ),
    # Walks over machine numbers until an int balance leaves what doubles hold, then over the
    # objects, rounding floats of hundreds of digits, for many seconds before the state limit.
    "the odds' walk": ("", "belvane_odds.exact_chance(1, 100, 5, 1e308)"),
    "the odds' walk past the doubles": ("", "belvane_odds.exact_chance(1, 100, 5, 1e200)"),
    "the odds' walk with the balances": ("", "belvane_odds.run_odds(1, 100, 5, 1e308)"),
    "the live odds' walk": ("", "belvane_odds.live_odds(1, 100, 5, 1e200, [2], 1e308)"),
    # The lattice, stretch by stretch and through its kernel: a billion states and more, for
    # seconds.
    "the odds' lattice": ("", "belvane_odds._stretch_run_odds(0.1, 50000, 12500, 12500)"),
    "the live odds' lattice": ("", "belvane_odds._stretch_live_odds(0.1, 50000, 5000, 12500, '2,2,2,2', 5000)"),
    "the odds' kernel": ("", "belvane_odds._run_odds_by('kernel', 0.01, 10000, 2000, 5000)"),
    "the live odds' kernel": ("", "belvane_odds._live_odds_by('kernel', 0.01, 5000, 2000, 5000, '2,2,2,2', 500)"),
    # The convolutions take under a second in double; in long double, seconds.
    "the odds' convolutions": ("", "belvane_odds._run_odds_by('extended', 0.01, 20000, 20000, 5000)"),
    "the live odds' convolutions": (
        "",
        "belvane_odds._live_odds_by('extended', 0.01, 20000, 20000, 5000, '2,2,2,2', 5000)",
    ),
    # Never a hit: one state a level, each with the product of all the floats below it; the
    # products grow longer the deeper the walk, and a second and a half takes it deep enough.
    "the live odds' level products": (
        "RUN = 1.5",
        "belvane_odds.live_odds(1, 10**7, 5, 2 * 10**6, [1.0] * 300000, 1e9, hit_probability=0.0)",
    ),
    # The same on the objects, whose products math.prod computes on a new list of the entries.
    "the live odds' level products on the objects": (
        "RUN = 1.5",
        "belvane_odds.live_odds(Amount(1), 10**7, 5, 2 * 10**6, [1.0] * 300000, 1e9, hit_probability=0.0)",
    ),
    # The stake ladder of a long progression: each level's product over more entries.
    "live_stakes over a long progression": (
        "entries = [1.0] * 300_000",
        "belvane_odds.live_stakes(1, entries, 300_000)",
    ),
    # Loops over a long input, each for seconds before the state limit or the end of the call.
    "best_live_base_unit over a million small candidates": (
        "",
        "belvane_odds.best_live_base_unit([0.5] * 10**6, 100, 5, 100, [2], 100)",
    ),
    "a progression text of 3 million entries": (
        "text = '2,' * 3_000_000",
        "belvane_odds.live_odds(1, 100, 5, 1e200, text, 1e308)",
    ),
    "a progression list of 9 million entries": (
        "entries = [2] * 9_000_000",
        "belvane_odds.live_odds(1, 100, 5, 1e200, entries, 1e308)",
    ),
    "a progression tuple of 9 million entries": (
        "entries = (2,) * 9_000_000",
        "belvane_odds.live_odds(1, 100, 5, 1e200, entries, 1e308)",
    ),
    "live_stakes' copy of a progression of 9 million entries": (
        "entries = (1.0,) * 9_000_000",
        "belvane_odds.live_stakes(1, entries, 9_000_000)",
    ),
    "process_data over a text of 8 million entries": (
        "form = {'Belvane_progs': '2, ' * 8_000_000}",
        "Belvane.process_data(form)",
    ),
    "get_flat_numbers_from_streets over 20 million streets": (
        "streets = list(range(1, 13)) * 1_700_000",
        "Belvane.get_flat_numbers_from_streets(streets)",
    ),
}

# CPU time between two checks: a loop with its checks in place leaves well under a millisecond
# between them, sanitizers included; one without leaves seconds, or never ends.
LONGEST_GAP = 0.2


@pytest.mark.skipif(sys.platform == "win32", reason="a timer signal as POSIX sends it")
@pytest.mark.parametrize("setup, call", CASES.values(), ids=CASES.keys())
def test_a_long_loop_checks_for_signals_all_along(setup, call, tmp_path):
    code = textwrap.dedent(CHILD).format(setup=setup, call=call)
    try:
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    except subprocess.TimeoutExpired:
        pytest.fail("the call never let the interpreter handle its signals")
    assert done.returncode == 0, done.stderr
    assert done.stdout != "returned\n", "the call ended before it was interrupted"
    measured = json.loads(done.stdout.splitlines()[-1])
    assert measured["gap"] < LONGEST_GAP, measured
