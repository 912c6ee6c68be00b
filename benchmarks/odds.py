"""exact_chance against one 10000-run estimate of Belvane_Percentage.

For each setting this prints the states that exact_chance solves, the best time of exact_chance
and of Belvane_Percentage on the cheapest wheel there is (a C-level callable cycling through
pre-drawn numbers, so that the estimate pays as little as possible for its spins), and the ratio
estimate-time / exact-time against its target. It then prints the peak memory that the large
setting's first call adds, per state, and checks that repeated calls leave it flat.

Run with: ./run bench odds
"""
import itertools
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fakes"))

import Belvane  # noqa: E402
import Percentages  # noqa: E402
import belvane_odds  # noqa: E402

SETTINGS = [
    # (base_unit, initial_balance, goal, max_loss), the least ratio wanted
    ((1, 100, 5, 100), 10.0),
    ((0.5, 200, 20, 150), 10.0),
    ((0.1, 1000, 10, 500), 3.0),
]
LARGE = SETTINGS[-1][0]
SEED = 20240517
CYCLE_NUMBERS = random.Random(SEED).choices(range(37), k=1_000_003)


def best_time(call, budget=0.5, least=3):
    """The best time of one call, over batches sized to fill about `budget` seconds."""
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    per_batch = max(1, int(budget / least / once))
    best = float("inf")
    for _ in range(least):
        start = time.perf_counter()
        for _ in range(per_batch):
            call()
        best = min(best, (time.perf_counter() - start) / per_batch)
    return best


def estimate_time(setting):
    Percentages.spin_wheel = itertools.cycle(CYCLE_NUMBERS).__next__
    try:
        return best_time(lambda: Belvane.Belvane_Percentage(*setting, "bench", True), budget=1.5)
    except NotImplementedError:
        return None


def peak_rss_kib():
    try:
        import resource
    except ImportError:  # not on Windows
        return None
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def main():
    # The large setting first, in a process that has not solved anything yet, so the peak it
    # raises is its own.
    before = peak_rss_kib()
    states = belvane_odds.run_odds(*LARGE).states
    after = peak_rss_kib()

    print(f"{'setting':<24}{'states':>8}{'exact_chance':>15}{'Percentage':>13}{'ratio':>9}{'target':>9}")
    failed = False
    for setting, target in SETTINGS:
        exact = best_time(lambda: belvane_odds.exact_chance(*setting))
        estimate = estimate_time(setting)
        n = belvane_odds.run_odds(*setting).states
        if estimate is None:
            tail = f"{'n/a':>13}{'n/a':>9}{target:>8.0f}x"
        else:
            ratio = estimate / exact
            failed |= ratio < target
            tail = f"{estimate * 1e3:>10.2f} ms{ratio:>8.1f}x{target:>8.0f}x"
        print(f"{str(setting):<24}{n:>8}{exact * 1e3:>12.3f} ms{tail}")
    if estimate is None:
        print("Belvane_Percentage is not implemented in this build: no ratios")

    if before is not None:
        grown = (after - before) * 1024
        print(f"peak memory of the first {LARGE} call: +{grown / 2**20:.1f} MiB, "
              f"{grown / states:.0f} bytes per state")
        settled = peak_rss_kib()
        for _ in range(20):
            belvane_odds.exact_chance(*LARGE)
        print(f"peak memory over 20 more calls: +{(peak_rss_kib() - settled) / 1024:.1f} MiB")
    if failed:
        print("TARGET MISSED")
        sys.exit(1)


if __name__ == "__main__":
    main()
