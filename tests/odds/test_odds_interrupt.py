"""Ctrl-C stops a long walk of the odds, of the simulated run or of the live run: the walk lets the
interpreter handle signals as it goes, on machine numbers and on the objects it falls back to. So
does every loop over a long input: the candidates, the progression's entries, the streets."""
import os
import signal
import subprocess
import sys
import time

import pytest

CALL = """
import signal, belvane_odds
signal.signal(signal.SIGINT, signal.default_int_handler)
print("started", flush=True)
try:
    belvane_odds.{}
except KeyboardInterrupt:
    print("KeyboardInterrupt")
"""

# The walks go over machine numbers until an int balance leaves what doubles hold, then over the
# objects, rounding floats of hundreds of digits, for many seconds before the state limit.
LONG_CALLS = [
    "exact_chance(1, 100, 5, 1e308)",
    "exact_chance(1, 100, 5, 1e200)",
    "run_odds(1, 100, 5, 1e308)",
    "live_odds(1, 100, 5, 1e200, [2], 1e308)",
    # The lattice: a billion states and more, for seconds.
    "run_odds(0.1, 50000, 12500, 12500)",
    "live_odds(0.1, 50000, 5000, 12500, '2,2,2,2', 5000)",
]


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
@pytest.mark.parametrize("call", LONG_CALLS)
def test_ctrl_c_stops_a_long_walk(call):
    proc = subprocess.Popen([sys.executable, "-c", CALL.format(call)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "started\n"
        time.sleep(1.0)
        assert proc.poll() is None, "the call ended before it was interrupted"
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        stopped_after = time.monotonic() - sent
    finally:
        proc.kill()
        proc.wait()
    assert out == "KeyboardInterrupt\n", err
    assert stopped_after < 2.0


# The largest stretch of the call's own CPU time in which it lets no signal handler run: a
# timer of the process's CPU time rings every 2 ms, and its handler notes the thread's CPU time
# whenever the call lets it run. CPU time, not the clock: a loaded machine stretches the clock
# between two checks, never the work between them.
GAPS = """
import os, signal, sys, time
sys.path.insert(0, {fakes!r})
import Belvane, belvane_odds
signal.signal(signal.SIGINT, signal.default_int_handler)
{setup}
rings = []
signal.signal(signal.SIGVTALRM, lambda *_: rings.append(time.thread_time()))
signal.setitimer(signal.ITIMER_VIRTUAL, 0.002, 0.002)
start = time.thread_time()
print("started", flush=True)
try:
    {call}
except KeyboardInterrupt:
    signal.setitimer(signal.ITIMER_VIRTUAL, 0)
    times = [start, *rings]
    print("KeyboardInterrupt", max(b - a for a, b in zip(times, times[1:])), len(rings), flush=True)
"""

# Loops over a long input, each for seconds before the state limit or the end of the call.
LONG_READS = {
    "best_live_base_unit over a million small candidates":
        ("", "belvane_odds.best_live_base_unit([0.5] * 10**6, 100, 5, 100, [2], 100)"),
    "a progression text of 3 million entries":
        ("text = '2,' * 3_000_000", "belvane_odds.live_odds(1, 100, 5, 1e200, text, 1e308)"),
    "a progression list of 9 million entries":
        ("entries = [2] * 9_000_000", "belvane_odds.live_odds(1, 100, 5, 1e200, entries, 1e308)"),
    "process_data over a text of 3 million entries":
        ("form = {'Belvane_progs': '2, ' * 3_000_000}", "Belvane.process_data(form)"),
    "get_flat_numbers_from_streets over 20 million streets":
        ("streets = list(range(1, 13)) * 1_700_000", "Belvane.get_flat_numbers_from_streets(streets)"),
}
FAKES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fakes")
# The sanitized build runs several times slower, its checks as far apart in CPU time.
LONGEST_GAP = 0.1 * (4 if os.environ.get("BELVANE_SANITIZED") else 1)


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT and times the process's CPU")
@pytest.mark.parametrize("setup, call", LONG_READS.values(), ids=LONG_READS.keys())
def test_ctrl_c_is_seen_within_a_tenth_of_a_second_all_along_a_long_input(setup, call):
    code = GAPS.format(fakes=FAKES, setup=setup, call=call)
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "started\n", proc.stderr.read()
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=60)
    finally:
        proc.kill()
        proc.wait()
    assert out.startswith("KeyboardInterrupt "), out + err
    _, gap, rings = out.split()
    # The call ran long enough to be measured, and let the handlers run all along.
    assert int(rings) >= 10
    assert float(gap) < LONGEST_GAP
