"""The odds beside other threads: best_live_base_unit gives the same choice and the same error on
any number of threads; the solvers on machine numbers let other Python threads run meanwhile and
give the same figures; and Ctrl-C stops a long call, on one thread or on several, and a long
reading of the candidates."""

import builtins
import signal
import subprocess
import sys
import textwrap
import threading
import time
from fractions import Fraction

import belvane_odds
import pytest
from belvane_odds import TooLarge

THREADS = [1, 2, 4, None]
SEARCH = (500, 40, 250, "2,2,3", 100)


def copies(values):
    """Equal floats as objects of their own, so that the choice among equals shows by identity."""
    return [float.fromhex(float(v).hex()) for v in values]


def same_choice(a, b):
    assert a[0] is b[0] and a[1:] == b[1:]


@pytest.mark.parametrize("threads", THREADS[1:], ids=str)
def test_among_equal_scores_the_first_in_order_wins_on_any_number_of_threads(threads):
    candidates = copies([0.2, 0.5, 0.5, 0.1, 0.5, 0.5, 0.5, 0.5, 0.5])
    one = belvane_odds.best_live_base_unit(candidates, *SEARCH, threads=1)
    assert one[0] is candidates[1]
    same_choice(belvane_odds.best_live_base_unit(candidates, *SEARCH, threads=threads), one)
    # Every candidate alike: the first.
    alike = copies([1] * 16)
    best = belvane_odds.best_live_base_unit(alike, *SEARCH, threads=threads)
    assert best[0] is alike[0]


# 200 candidates of a setting of thousands to a million states each, with repeats far apart, some
# above the goal (not run) and the best one more than once.
MID = (2000, 200, 1000, "2,2,3", 100)
MANY = copies([round(0.05 * (1 + (7 * i) % 60), 2) for i in range(190)] + [250, 300] * 5)


@pytest.mark.parametrize(
    "options",
    [{}, {"criterion": "expected_balance"}, {"max_loss_if_lost": 500}, {"max_states": 20000, "skip_too_large": True}],
    ids=["won", "expected_balance", "a bound", "skip_too_large"],
)
def test_many_candidates_give_the_same_choice_on_any_number_of_threads(options):
    one = belvane_odds.best_live_base_unit(MANY, *MID, threads=1, **options)
    for threads in THREADS[1:]:
        same_choice(belvane_odds.best_live_base_unit(MANY, *MID, threads=threads, **options), one)
    if "skip_too_large" in options:
        assert 0 < len(one[2]) < len(MANY) and one[2] == [b for b in MANY if b <= 200 and refused_at(b, 20000, MID)]


def refused_at(base_unit, limit, setting=SEARCH):
    try:
        belvane_odds.live_odds(base_unit, *setting, max_states=limit)
    except TooLarge:
        return True
    return False


# Candidates whose runs fail, with the error that the first failing one in order raises: under
# 10**4 states, 0.05 and 0.1 are refused.
FAILING = {
    "a base unit not above 0": ([1, 0.5, -1, 2], ValueError, r"candidates\[2\] must be greater than 0, not -1"),
    "a refusal before it": ([1, 0.05, -1, 2], TooLarge, r"; it has \d+ on"),
    "a refusal after it": ([1, 0.5, -1, 0.05], ValueError, r"candidates\[2\] must be greater than 0, not -1"),
    "two refusals": ([2, 0.1, 0.5, 0.05], TooLarge, r"; it has 20282 on"),
    "a candidate that cannot be compared": ([1, 0.5, 2, 1j], TypeError, r"candidates\[3\] is complex"),
}
LIMIT = 10**4


@pytest.mark.parametrize("candidates, error, message", FAILING.values(), ids=FAILING.keys())
def test_a_failing_candidate_raises_the_same_error_on_any_number_of_threads(candidates, error, message):
    raised = []
    for threads in THREADS:
        with pytest.raises(error, match=message) as failed:
            belvane_odds.best_live_base_unit(candidates, *SEARCH, max_states=LIMIT, threads=threads)
        raised.append((type(failed.value), str(failed.value), getattr(failed.value, "needed", None)))
    assert raised == raised[:1] * len(THREADS)
    if error is TooLarge:
        first = next(b for b in candidates if refused_at(b, LIMIT))
        assert raised[0][2] == belvane_odds.live_odds(first, *SEARCH).states


class Traced(Fraction):
    """A fraction that notes the threads its products are made on."""

    threads = set()

    def __mul__(self, other):
        Traced.threads.add(threading.get_ident())
        return super().__mul__(other)

    __rmul__ = __mul__


def test_runs_that_call_python_code_stay_on_the_calling_thread(monkeypatch):
    # A replaced round, or a candidate that is an object, is Python code of a caller's own:
    # called from one thread, in the order the runs call it.
    builtin_round, callers = builtins.round, set()

    def round_here(x, n=None):
        callers.add(threading.get_ident())
        return builtin_round(x, n)

    monkeypatch.setattr(builtins, "round", round_here)
    expected = belvane_odds.best_live_base_unit([0.5, 1, 2, 5], *SEARCH, threads=1)
    callers.clear()
    assert belvane_odds.best_live_base_unit([0.5, 1, 2, 5], *SEARCH, threads=4) == expected
    assert callers == {threading.get_ident()}
    monkeypatch.setattr(builtins, "round", builtin_round)
    # Candidates that are objects, among machine numbers: enough of them that other threads, if
    # there were any, would take some.
    candidates = [0.5, 1] + [Traced(b) for b in [1, 2, 5] * 12]
    Traced.threads.clear()
    one = belvane_odds.best_live_base_unit(candidates, *SEARCH, threads=1)
    assert belvane_odds.best_live_base_unit(candidates, *SEARCH, threads=4) == one
    assert Traced.threads == {threading.get_ident()}


@pytest.mark.parametrize("threads", [1, None], ids=str)
def test_a_failing_run_ends_the_call_before_any_later_candidate_runs(threads):
    # As the host's search in Python: the refusal of 0.05 is raised, and the candidate after it,
    # whose arithmetic is Python code, is never run.
    Traced.threads.clear()
    with pytest.raises(TooLarge):
        belvane_odds.best_live_base_unit([1, 0.05, Traced(2)], *SEARCH, max_states=LIMIT, threads=threads)
    assert Traced.threads == set()
    belvane_odds.best_live_base_unit([1, Traced(2)], *SEARCH, max_states=LIMIT, threads=threads)
    assert Traced.threads == {threading.get_ident()}


# ---------------------------------------------------------------------------------------------
# The interpreter's lock

# Calls of a few tenths of a second on machine numbers, each solver of them.
LONG_CALLS = {
    "live_odds by convolutions": lambda: belvane_odds.live_odds(0.01, 50000, 50000, 12500, "1,1,2,3,5", 5000),
    "live_odds on the kernel": lambda: belvane_odds._live_odds_by("kernel", 0.01, 2000, 1000, 2000, "2,2,2,2", 500),
    "live_odds stretch by stretch": lambda: belvane_odds._live_odds_by(
        "stretches", 0.1, 5000, 1000, 2500, "1,2,3", 500
    ),
    "live_odds by the walk on machine numbers": lambda: belvane_odds._walk_live_odds(
        0.1, 2000, 100, 1000, "1,2,3", 500
    ),
    "run_odds": lambda: belvane_odds.run_odds(0.01, 50000, 50000, 12500),
    "run_odds on the kernel": lambda: belvane_odds._run_odds_by("kernel", 0.01, 4000, 1000, 4000),
    "exact_chance": lambda: belvane_odds.exact_chance(0.01, 50000, 50000, 12500),
    "best_live_base_unit on one thread": lambda: belvane_odds.best_live_base_unit(
        [0.01, 0.02], 50000, 50000, 12500, "1,1,2,3,5", 5000, threads=1
    ),
    "best_live_base_unit on several": lambda: belvane_odds.best_live_base_unit(
        [0.01, 0.02, 0.01, 0.02], 50000, 50000, 12500, "1,1,2,3,5", 5000, threads=2
    ),
}


@pytest.fixture
def counter():
    """A Python thread that counts in a loop, and the interpreter's switch interval made short,
    so that a thread that holds the lock lets the counter in for a few moments of 0.1 ms at
    most; gives a function that tells the count."""
    counted, running, stop = [0], threading.Event(), threading.Event()

    def count():
        running.set()
        while not stop.is_set():
            counted[0] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    thread = threading.Thread(target=count)
    thread.start()
    running.wait()
    try:
        yield lambda: counted[0]
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)


@pytest.mark.slow
@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_another_python_thread_runs_while_a_solver_works(call, counter):
    alone = call()
    # The counter's pace while this thread sleeps, then its count during the call: it counts for
    # most of the call where the solver lets the lock go, and for moments only where it keeps it.
    began, counted, slept = time.perf_counter(), counter(), 0.05
    time.sleep(slept)
    pace = (counter() - counted) / (time.perf_counter() - began)
    began, counted = time.perf_counter(), counter()
    beside = call()
    during, took = counter() - counted, time.perf_counter() - began
    assert during > 0.25 * pace * took
    assert beside == alone


# ---------------------------------------------------------------------------------------------
# Ctrl-C

# The call is made from C code (a partial consumed by list.extend), so that what it returned is
# kept before the interpreter runs a signal handler: a call that ran to its end and a
# KeyboardInterrupt raised just after it tell apart from one that the call itself raised.
CHILD = """
import functools, itertools, operator, sys
import belvane_odds
{setup}
call = functools.partial({call})
returned = []
print("ready", flush=True)
try:
    returned.extend(itertools.starmap(call, [()]))
except KeyboardInterrupt:
    print("returned" if returned else "interrupted", {report}, flush=True)
else:
    print("returned", flush=True)
"""


def interrupted(call, setup="", report="''", delay=0.1):
    """What a child process prints when Ctrl-C comes `delay` seconds into the call of
    `call`, the callable and its arguments."""
    code = textwrap.dedent(CHILD).format(setup=setup, call=call, report=report)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        try:
            child.wait(delay)
        except subprocess.TimeoutExpired:
            child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the call never let the interpreter handle Ctrl-C")
    assert child.returncode == 0, err
    return out.strip()


# Calls of seconds on one thread and on several, each well past the delay of the Ctrl-C.
INTERRUPTED = {
    "the kernel": "belvane_odds._live_odds_by, 'kernel', 0.01, 5000, 2000, 5000, '2,2,2,2', 500",
    "the stretches": "belvane_odds._live_odds_by, 'stretches', 0.1, 50000, 5000, 12500, '2,2,2,2', 5000",
    "the convolutions in long double": (
        "belvane_odds._live_odds_by, 'extended', 0.01, 20000, 20000, 5000, '2,2,2,2', 5000"
    ),
    "the simulated run's kernel": "belvane_odds._run_odds_by, 'kernel', 0.01, 10000, 2000, 5000",
    # Half a second up to the states the walk keeps.
    "the walk on machine numbers": "belvane_odds._walk_live_odds, 0.1, 5000, 250, 1250, '1,1,2,3,5', 500",
    # The walk on machine numbers, then on the objects, for seconds.
    "live_odds": "belvane_odds.live_odds, 1, 100, 5, 1e200, [2], 1e308",
    # Minutes of work: the other threads stop too, or the child outlives its time.
    "best_live_base_unit on 4 threads": (
        "belvane_odds.best_live_base_unit, [0.01] * 20000, 20000, 8000, 20000, '2,2,2,2', 500, threads=4"
    ),
    "best_live_base_unit on every core": (
        "belvane_odds.best_live_base_unit, [0.01] * 20000, 20000, 8000, 20000, '2,2,2,2', 500"
    ),
    # The calling thread's own candidate is solved in a few milliseconds, the other's walk lasts
    # half a second: the calling thread waits for it.
    "best_live_base_unit while only its other thread solves": (
        "belvane_odds.best_live_base_unit, [0.003, 0.001], 5000, 50, 2500, [2], 5000, threads=2"
    ),
}


@pytest.mark.parametrize("call", INTERRUPTED.values(), ids=INTERRUPTED.keys())
@pytest.mark.slow
@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT as POSIX sends it")
def test_ctrl_c_stops_a_long_call(call):
    assert interrupted(call) == "interrupted"


@pytest.mark.slow
@pytest.mark.skipif(sys.platform == "win32", reason="SIGINT as POSIX sends it")
def test_ctrl_c_stops_the_reading_of_the_candidates():
    # Candidates that C iterators make slowly (a long text upper-cased, then its length), which
    # run no Python code and check for no signal (big ints' arithmetic would): the reading itself
    # must see Ctrl-C, long before its millionth candidate.
    setup = (
        "taken = itertools.count()\n"
        "candidates = map(operator.itemgetter(1), zip(taken, map(len, map(str.upper, "
        "itertools.repeat('a' * 100_000)))))"
    )
    call = "belvane_odds.best_live_base_unit, candidates, 100, 5, 30, [2, 3], 500"
    out = interrupted(call, setup=setup, report="next(taken)")
    word, taken = out.split()
    assert word == "interrupted" and 0 < int(taken) < 1_000_000
