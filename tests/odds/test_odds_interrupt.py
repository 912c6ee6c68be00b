"""Ctrl-C stops a long walk of the odds, of the simulated run or of the live run: the walk lets the
interpreter handle signals as it goes, on machine numbers and on the objects it falls back to."""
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
