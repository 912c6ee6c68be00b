"""Belvane_Percentage and Belvane_Optimal_Base_Unit against the floor of their host calls.

An estimate makes a fixed sequence of spin_wheel() calls; nothing can be faster than making
exactly those calls. For each setting and wheel this counts the spins of an estimate and times
the estimate against two floors made of the same number of calls of the same wheel: the
interpreter's own C-level loop, `deque(map(operator.call, repeat(wheel, n)), maxlen=0)` (the
floor of the targets), and a bare C loop built for the benchmark (benchmarks/bare_calls), which
is as low as a call can go. The base-unit search over three candidates is timed the same way,
against the floors of all its spins.

The machine is shared and noisy: every round times each case once more (best of a few runs
each, the estimate and its floors alternating), and the figures are the minimum and the median
over the rounds. A target is met when the median of the ratio estimate / floor is at most the
target, the worst setting included. Then the estimate is repeated and the interpreter's count
of allocated blocks shown, which stays flat unless something leaks.

Run with: ./run bench simulation
"""

import collections
import contextlib
import io
import itertools
import operator
import random
import statistics
import sys
import time

import Belvane
import host_script
import native_build
import Percentages

bare_calls = native_build.load("benchmarks/bare_calls", "bare_calls")

SETTINGS = [
    # base_unit, initial_balance, goal, max_loss
    (1, 100, 5, 100),
    (0.5, 200, 20, 150),
    (0.1, 50, 10, 40),
]
SEARCH = ("casino", "table", "EUR", 200, 20, 150, "bench")
CANDIDATES = [0.1, 0.5, 2]
TARGETS = {"python": 1.05, "c-level": 1.00}
ROUNDS = 5
REPEATS = 3
SEED = 20240517
CYCLE_NUMBERS = random.Random(SEED).choices(range(37), k=100_003)


def python_wheel():
    """A fresh Python-level wheel, drawing the same numbers every time it is made."""
    random.seed(SEED)

    def spin_wheel():
        return random.randint(0, 36)

    return spin_wheel


def c_level_wheel():
    return itertools.cycle(CYCLE_NUMBERS).__next__


WHEELS = {"python": python_wheel, "c-level": c_level_wheel}


def estimate(setting):
    return Belvane.Belvane_Percentage(*setting, "bench", True)


def search(_):
    with contextlib.redirect_stdout(io.StringIO()):
        return Belvane.Belvane_Optimal_Base_Unit(*SEARCH)


CASES = [(f"{setting}", estimate, setting) for setting in SETTINGS] + [
    (f"search {len(CANDIDATES)} units {SEARCH[3:6]}", search, None)
]


def timed(call, arg, wheel):
    Percentages.spin_wheel = wheel
    start = time.perf_counter()
    call(arg)
    return time.perf_counter() - start


def spins_of(call, arg, make_wheel):
    wheel = make_wheel()
    count = 0

    def counting():
        nonlocal count
        count += 1
        return wheel()

    Percentages.spin_wheel = counting
    call(arg)
    return count


def map_floor(n, wheel):
    start = time.perf_counter()
    collections.deque(map(operator.call, itertools.repeat(wheel, n)), maxlen=0)
    return time.perf_counter() - start


def bare_floor(n, wheel):
    start = time.perf_counter()
    bare_calls.calls(wheel, n)
    return time.perf_counter() - start


def one_round(spins):
    """Best of REPEATS for every case: {(wheel, case): (estimate, floor, bare floor)} in seconds."""
    times = {}
    for wheel_name, make_wheel in WHEELS.items():
        for name, call, arg in CASES:
            n = spins[wheel_name, name]
            best = [float("inf")] * 3
            for _ in range(REPEATS):
                for i, run in enumerate(
                    (
                        lambda: timed(call, arg, make_wheel()),
                        lambda: map_floor(n, make_wheel()),
                        lambda: bare_floor(n, make_wheel()),
                    )
                ):
                    best[i] = min(best[i], run())
            times[wheel_name, name] = best
    return times


def main():
    host_script.script("Spinwright", get_base_units=CANDIDATES)
    spins = {
        (wheel_name, name): spins_of(call, arg, make_wheel)
        for wheel_name, make_wheel in WHEELS.items()
        for name, call, arg in CASES
    }
    rounds = [one_round(spins) for _ in range(ROUNDS)]

    print(f"{ROUNDS} rounds, best of {REPEATS} each; ratios as minimum / median over the rounds")
    print(
        f"{'wheel':8} {'case':34} {'spins':>9} {'estimate ms':>11} {'ns/spin':>7} {'floor ms':>9} {'bare ms':>8} "
        f"{'/ floor':>12} {'/ bare':>12}  target"
    )
    worst = {}
    for wheel_name in WHEELS:
        for name, _, _ in CASES:
            key = wheel_name, name
            runs = [r[key] for r in rounds]
            to_floor = [e / f for e, f, _ in runs]
            to_bare = [e / b for e, _, b in runs]
            t_estimate, t_floor, t_bare = (statistics.median(r[i] for r in runs) for i in range(3))
            median = statistics.median(to_floor)
            target = TARGETS[wheel_name]
            worst[wheel_name] = max(worst.get(wheel_name, 0.0), median)
            print(
                f"{wheel_name:8} {name:34} {spins[key]:9d} {t_estimate * 1e3:11.1f} "
                f"{t_estimate / spins[key] * 1e9:7.1f} {t_floor * 1e3:9.1f} "
                f"{t_bare * 1e3:8.1f} {min(to_floor):5.2f} / {median:4.2f} {min(to_bare):5.2f} / "
                f"{statistics.median(to_bare):4.2f}  <= {target} {'met' if median <= target else 'MISSED'}"
            )

    setting = SETTINGS[0]
    for _ in range(3):
        timed(estimate, setting, c_level_wheel())
    before = sys.getallocatedblocks()
    for _ in range(20):
        timed(estimate, setting, c_level_wheel())
    after = sys.getallocatedblocks()
    print(f"allocated blocks over 20 more estimates: {before} -> {after} ({after - before:+d})")
    met = all(worst[name] <= TARGETS[name] for name in TARGETS)
    print(
        "targets "
        + ("met" if met else "MISSED")
        + " (median of the worst case): "
        + ", ".join(f"{name} {worst[name]:.2f} (<= {TARGETS[name]})" for name in TARGETS)
    )
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
