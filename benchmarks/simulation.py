"""Belvane_Percentage against the floor of its host calls.

An estimate makes a fixed sequence of spin_wheel() calls; nothing can be faster than making
exactly those calls. For each setting and wheel this times the estimate, counts its spins,
times the same number of calls of the same wheel from a C-level loop, and prints the ratio
estimate-time / floor-time. It then repeats estimates and prints how the interpreter's count of
allocated blocks moved, which stays flat unless something leaks.

Run with: ./run bench simulation
"""
import collections
import itertools
import operator
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fakes"))

import Belvane  # noqa: E402
import Percentages  # noqa: E402

SETTINGS = [
    # base_unit, initial_balance, goal, max_loss
    (1, 100, 5, 100),
    (0.5, 200, 20, 150),
    (0.1, 50, 10, 40),
]
TARGETS = {"python": 1.5, "c-level": 4.0}
REPEATS = 5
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


def estimate(setting, wheel):
    Percentages.spin_wheel = wheel
    start = time.perf_counter()
    Belvane.Belvane_Percentage(*setting, "bench", True)
    return time.perf_counter() - start


def spins_of(setting, make_wheel):
    wheel = make_wheel()
    count = 0

    def counting():
        nonlocal count
        count += 1
        return wheel()

    Percentages.spin_wheel = counting
    Belvane.Belvane_Percentage(*setting, "bench", True)
    return count


def floor(n, wheel):
    start = time.perf_counter()
    collections.deque(map(operator.call, itertools.repeat(wheel, n)), maxlen=0)
    return time.perf_counter() - start


def main():
    print(f"{'wheel':8} {'setting':26} {'spins':>9} {'estimate ms':>12} {'floor ms':>9} {'ratio':>6}  target")
    worst = {}
    for wheel_name, make_wheel in WHEELS.items():
        for setting in SETTINGS:
            n = spins_of(setting, make_wheel)
            # Best of several, alternating, so that both sides see the same machine state.
            t_estimate = t_floor = float("inf")
            for _ in range(REPEATS):
                t_estimate = min(t_estimate, estimate(setting, make_wheel()))
                t_floor = min(t_floor, floor(n, make_wheel()))
            ratio = t_estimate / t_floor
            target = TARGETS[wheel_name]
            worst[wheel_name] = max(worst.get(wheel_name, 0.0), ratio)
            print(f"{wheel_name:8} {str(setting):26} {n:9d} {t_estimate * 1e3:12.1f} {t_floor * 1e3:9.1f} "
                  f"{ratio:6.2f}  <= {target} {'met' if ratio <= target else 'MISSED'}")

    setting = SETTINGS[0]
    for _ in range(3):
        estimate(setting, c_level_wheel())
    before = sys.getallocatedblocks()
    for _ in range(20):
        estimate(setting, c_level_wheel())
    after = sys.getallocatedblocks()
    print(f"allocated blocks over 20 more estimates: {before} -> {after} ({after - before:+d})")
    met = all(worst[name] <= TARGETS[name] for name in TARGETS)
    print("targets " + ("met" if met else "MISSED") + ": " +
          ", ".join(f"{name} worst {worst[name]:.2f} (<= {TARGETS[name]})" for name in TARGETS))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
