"""Ctrl-C ends the long callables at once, also when the host's wheel is a C callable, which
runs no Python code and so gives the interpreter no chance of its own to see the signal. Each
call runs in a child process that SIGINT reaches about a second in."""
import os
import queue
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

FAKES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fakes")

CHILD = """
import functools, itertools, os, sys
sys.path.insert(0, {fakes!r})
import numpy
import Belvane, Percentages, host_script

class Amount(float):
    pass

Percentages.spin_wheel = {wheel}
host_script.script("Spinwright", get_base_units=[0.01, 0.02])
print("calling", flush=True)
try:
    result = {call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
else:
    print("returned", result, flush=True)
"""

NUMPY_WHEEL = "functools.partial(numpy.random.default_rng(1).integers, 0, 37)"
ALWAYS_HIT = "itertools.repeat(10).__next__"
CASES = {
    # Every spin a hit, the goal out of reach: a run that would go on for minutes.
    "a run on machine amounts": (ALWAYS_HIT, "Belvane.Belvane_Simulator(0.1, 100, 10**9, 100)"),
    "a run on the interpreter's numbers": (ALWAYS_HIT, "Belvane.Belvane_Simulator(Amount(0.1), 100, 10**9, 100)"),
    # Runs of millions of spins each, on a wheel that returns numpy integers.
    "an estimate": (NUMPY_WHEEL, "Belvane.Belvane_Percentage(0.01, 10**6, 10**6, 10**6, 'u', True)"),
    "the base-unit search": (NUMPY_WHEEL,
                             "Belvane.Belvane_Optimal_Base_Unit('c', 't', 'EUR', 10**6, 10**6, 10**6, 'u')"),
}


class Lines:
    """The child's lines as they come, but its progress notices."""

    def __init__(self, stream):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            if not line.startswith("Please wait"):
                self._lines.put(line.strip())

    def next(self, timeout):
        """The next line, or None when none comes in time."""
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            return None


@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT is sent as POSIX sends it")
@pytest.mark.parametrize("wheel, call", CASES.values(), ids=CASES.keys())
def test_ctrl_c_ends_the_call_at_once(wheel, call):
    code = textwrap.dedent(CHILD).format(fakes=FAKES, wheel=wheel, call=call)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        lines = Lines(child.stdout)
        if lines.next(60) != "calling":
            child.kill()
            pytest.fail(child.stderr.read())
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        # The bound is generous for a loaded machine; on an idle one the call ends in well
        # under 0.1 s.
        line = lines.next(10)
        stopped = time.monotonic() - sent
        if line != "interrupted":
            child.kill()
            pytest.fail(f"the call went on after SIGINT: {line!r}, {child.stderr.read()}")
        assert stopped < 2.0
    finally:
        child.kill()
        child.wait()
