"""exact_chance and live_odds against one 10000-run estimate of Belvane_Percentage.

For each setting this prints the states that exact_chance (or live_odds, for a progression and a
table limit) solves, its best time and that of Belvane_Percentage for the same base unit,
balance, goal and loss limit on the cheapest wheel there is (a C-level callable cycling through
pre-drawn numbers, so that the estimate pays as little as possible for its spins), and the ratio
estimate-time / exact-time against its target. It then prints the peak memory that each large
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
LIVE_SETTINGS = [
    # (base_unit, initial_balance, goal, max_loss, progression, table_limit), the least ratio wanted
    ((0.2, 500, 40, 250, "2,2,3", 100), 10.0),
    ((0.1, 1000, 10, 500, "2,2,2,2", 100), 3.0),
]
LIVE_LARGE = LIVE_SETTINGS[-1][0]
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


def first_call_peak(call):
    """The states of call()'s result and the peak memory (bytes) its first call adds."""
    before = peak_rss_kib()
    states = call().states
    after = peak_rss_kib()
    return states, None if before is None else (after - before) * 1024


def compare(label, setting, target, exact_call, estimate_setting):
    """The line of one setting, and its ratio (None where there is no estimate)."""
    exact = best_time(lambda: exact_call(*setting))
    estimate = estimate_time(estimate_setting)
    if estimate is None:
        return f"{label}{exact * 1e3:>12.3f} ms{'n/a':>13}{'n/a':>9}{target:>8.0f}x", None
    ratio = estimate / exact
    return f"{label}{exact * 1e3:>12.3f} ms{estimate * 1e3:>10.2f} ms{ratio:>8.1f}x{target:>8.0f}x", ratio


def flat_over_calls(call):
    settled = peak_rss_kib()
    for _ in range(20):
        call()
    return (peak_rss_kib() - settled) / 1024


def main():
    # The large settings first, in a process that has not solved anything yet, so the peak each
    # raises is its own (the two chains keep memory of their own).
    states, grown = first_call_peak(lambda: belvane_odds.run_odds(*LARGE))
    live_states, live_grown = first_call_peak(lambda: belvane_odds.live_odds(*LIVE_LARGE))

    print(f"{'exact_chance: setting':<36}{'states':>8}{'exact':>15}{'Percentage':>13}{'ratio':>9}{'target':>9}")
    failed = unestimated = False

    def report(compared, target):
        nonlocal failed, unestimated
        line, ratio = compared
        failed |= ratio is not None and ratio < target
        unestimated |= ratio is None
        print(line)

    for setting, target in SETTINGS:
        n = belvane_odds.run_odds(*setting).states
        report(compare(f"{str(setting):<36}{n:>8}", setting, target, belvane_odds.exact_chance, setting), target)
    print(f"\n{'live_odds: setting':<36}{'states':>8}{'live_odds':>15}{'Percentage':>13}{'ratio':>9}{'target':>9}")
    for setting, target in LIVE_SETTINGS:
        n = belvane_odds.live_odds(*setting).states
        label = f"{str(setting[:4])} {setting[4]!r} {setting[5]}"
        report(compare(f"{label:<36}{n:>8}", setting, target, belvane_odds.live_odds, setting[:4]), target)
    if unestimated:
        print("Belvane_Percentage is not implemented in this build: no ratios")

    if grown is not None:
        print(f"\npeak memory of the first exact_chance{LARGE} call: +{grown / 2**20:.1f} MiB, "
              f"{grown / states:.0f} bytes per state")
        print(f"peak memory over 20 more calls: "
              f"+{flat_over_calls(lambda: belvane_odds.exact_chance(*LARGE)):.1f} MiB")
        print(f"peak memory of the first live_odds{LIVE_LARGE} call: +{live_grown / 2**20:.1f} MiB, "
              f"{live_grown / live_states:.0f} bytes per state")
        print(f"peak memory over 20 more calls: "
              f"+{flat_over_calls(lambda: belvane_odds.live_odds(*LIVE_LARGE)):.1f} MiB")
    if failed:
        print("TARGET MISSED")
        sys.exit(1)


if __name__ == "__main__":
    main()
