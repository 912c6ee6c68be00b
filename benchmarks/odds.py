"""exact_chance and live_odds against one 10000-run estimate of Belvane_Percentage.

For each setting this prints the states that exact_chance (or live_odds, for a progression and a
table limit) solves, its best time and that of Belvane_Percentage for the same base unit,
balance, goal and loss limit on the cheapest wheel there is (a C-level callable cycling through
pre-drawn numbers, so that the estimate pays as little as possible for its spins), and the ratio
estimate-time / exact-time against its target. It then prints the peak memory that each large
setting's first call adds, per state, and checks that repeated calls leave it flat.

It then solves the grid of ordinary player settings (balances 50 to 50,000; goals 5 to 100 % and
loss limits 25 to 100 % of the balance; base units 0.01 to 5; four progressions and two table
limits for the live run) with the lattice and, on a sample, with the state-by-state walk: the
share solved within 1 s, the slowest setting, the slowest refusal and the peak memory of the
slowest settings each in a process of its own, beside the figures before the lattice's
convolutions; the largest difference of the convolutions' and the kernel's figures, on the
largest settings each solves, from the convolutions run in long double; and best_live_base_unit
over 50 candidates.
Last, how much slower a solver that runs without the interpreter's lock gets while another
Python thread counts in a loop.

Run with: ./run bench odds
"""

import itertools
import math
import os
import random
import re
import subprocess
import sys
import threading
import time

import Belvane
import belvane_odds
import Percentages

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
        print(
            f"\npeak memory of the first exact_chance{LARGE} call: +{grown / 2**20:.1f} MiB, "
            f"{grown / states:.0f} bytes per state"
        )
        print(f"peak memory over 20 more calls: +{flat_over_calls(lambda: belvane_odds.exact_chance(*LARGE)):.1f} MiB")
        print(
            f"peak memory of the first live_odds{LIVE_LARGE} call: +{live_grown / 2**20:.1f} MiB, "
            f"{live_grown / live_states:.0f} bytes per state"
        )
        print(
            f"peak memory over 20 more calls: +{flat_over_calls(lambda: belvane_odds.live_odds(*LIVE_LARGE)):.1f} MiB"
        )
    if failed:
        print("TARGET MISSED")
        sys.exit(1)


GRID_BALANCES = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 50000]
GRID_GOALS = [5, 10, 50, 100]  # percent of the balance
GRID_LOSSES = [25, 50, 100]
GRID_BASE_UNITS = [0.01, 0.1, 0.2, 0.5, 1, 2, 5]
GRID_PROGRESSIONS = ["1,2,3", "2,2,2,2", "1,1,2,3,5", "3"]
GRID_TABLE_LIMITS = [500, 5000]
# A setting of more states than this is counted as not solved within 1 s without being run: the
# lattice takes about 0.5 ns a state for a chance alone and 1 to 2 ns for every figure.
RUN_STATES = {
    "exact_chance": 2_000_000_000,
    "run_odds": 1_500_000_000,
    "live_odds": 1_500_000_000,
    "best_live_base_unit": 2_000_000_000,
}
# The live grid is sampled (every third setting); the walk, which takes up to a second to refuse,
# on a sparser sample.
LIVE_EVERY = 3
WALK_EVERY = {"exact_chance": 8, "run_odds": 8, "live_odds": 16, "best_live_base_unit": 16}


def grid(kind):
    for balance, goal, loss, base in itertools.product(GRID_BALANCES, GRID_GOALS, GRID_LOSSES, GRID_BASE_UNITS):
        setting = (base, balance, balance * goal / 100, balance * loss / 100)
        if kind == "simulated":
            yield setting
        else:
            for progression, limit in itertools.product(GRID_PROGRESSIONS, GRID_TABLE_LIMITS):
                yield setting + (progression, limit)


def best_of_one(*setting, **limit):
    return belvane_odds.best_live_base_unit([setting[0]], *setting[1:], **limit)


def walk_best_of_one(*setting, **limit):
    return belvane_odds._walk_live_odds(*setting, **limit).won


GRID_CALLS = [
    ("exact_chance", "simulated", belvane_odds.exact_chance, belvane_odds._walk_run_odds),
    ("run_odds", "simulated", belvane_odds.run_odds, belvane_odds._walk_run_odds),
    ("live_odds", "live", belvane_odds.live_odds, belvane_odds._walk_live_odds),
    ("best_live_base_unit", "live", best_of_one, walk_best_of_one),
]


def timed(call, *args, **kwargs):
    start = time.perf_counter()
    try:
        call(*args, **kwargs)
        return time.perf_counter() - start, True
    except ValueError as e:
        if "run states" not in str(e):
            raise
        return time.perf_counter() - start, False


def lattice_states(call, setting):
    """The states that the lattice would solve, as its refusal at once names them."""
    try:
        call(*setting, max_states=1)
        return 1
    except ValueError as e:
        found = re.search(r"it has (\d+)", str(e))
        return int(found.group(1)) if found else 0


def peak_in_own_process(name, setting):
    """The peak resident memory (MiB) of a fresh process that solves one setting, and of one that
    only imports the module: the high-water mark of its own memory (Linux), which an exec starts
    anew, unlike the peak that getrusage reports."""
    calls = {
        "exact_chance": "belvane_odds.exact_chance(*s)",
        "run_odds": "belvane_odds.run_odds(*s)",
        "live_odds": "belvane_odds.live_odds(*s)",
        "best_live_base_unit": "belvane_odds.best_live_base_unit([s[0]], *s[1:])",
    }

    def run(body):
        code = (
            "import belvane_odds\n" + body + "\nprint(next(line.split()[1] for line in open('/proc/self/status')"
            " if line.startswith('VmHWM')))"
        )
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
        return int(out.stdout.split()[-1]) / 1024

    if not os.path.exists("/proc/self/status"):
        return None, None
    return run(f"s = {setting!r}\n{calls[name]}"), run("")


def interrupt_latency(call):
    """How long a long call takes to stop after SIGINT, sent 0.5 s into it."""
    import signal

    code = (
        "import signal, sys, belvane_odds\n"
        "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
        "print('started', flush=True)\n"
        f"try:\n    belvane_odds.{call}\nexcept KeyboardInterrupt:\n    print('stopped', flush=True)\n"
    )
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline() == "started\n"
    time.sleep(0.5)
    sent = time.perf_counter()
    proc.send_signal(signal.SIGINT)
    line = proc.stdout.readline()
    took = time.perf_counter() - sent
    proc.wait()
    assert line == "stopped\n", "the call ended before it was interrupted"
    return took


# The grid's figures before the lattice's convolutions (the kernel and the stretches only), as the
# README gave them: share within 1 s, slowest solved (s).
BEFORE = {
    "exact_chance": (0.966, 0.35),
    "run_odds": (0.959, 1.50),
    "live_odds": (0.957, 1.56),
    "best_live_base_unit": (0.964, 0.98),
}

# The largest settings that each solver takes: the convolutions at the grid's slowest, the kernel
# (alone, never handing over to the convolutions) where it takes seconds.
ACCURACY = [
    ("convolutions", "live_odds", (0.01, 50000, 50000, 12500, "1,1,2,3,5", 5000)),
    ("convolutions", "live_odds", (0.01, 50000, 50000, 50000, "2,2,2,2", 5000)),
    ("convolutions", "run_odds", (0.01, 50000, 50000, 12500)),
    ("convolutions", "run_odds", (0.01, 50000, 50000, 50000)),
    ("kernel", "live_odds", (0.01, 5000, 2000, 5000, "2,2,2,2", 500)),
    ("kernel", "run_odds", (0.01, 10000, 2000, 5000)),
]


def accuracy_benchmark():
    """The largest difference from the long double run: absolute for the chances, relative for
    the expectations."""
    import platform

    if platform.system() == "Windows":
        print("\nno long double wider than a double with this compiler: no extended reference")
        return
    solvers = {
        ("convolutions", "live_odds"): belvane_odds.live_odds,
        ("convolutions", "run_odds"): belvane_odds.run_odds,
        ("kernel", "live_odds"): lambda *s: belvane_odds._live_odds_by("kernel", *s),
        ("kernel", "run_odds"): lambda *s: belvane_odds._run_odds_by("kernel", *s),
    }
    references = {
        "live_odds": lambda *s: belvane_odds._live_odds_by("extended", *s),
        "run_odds": lambda *s: belvane_odds._run_odds_by("extended", *s),
    }
    print(f"\n{'largest difference from long double':<40}{'chances':>12}{'expectations':>15}{'time':>9}")
    for solver, name, setting in ACCURACY:
        start = time.perf_counter()
        solved = solvers[solver, name](*setting)
        took = time.perf_counter() - start
        reference = references[name](*setting)
        chances = range(4) if name == "live_odds" else range(1)
        expectations = range(4, 6) if name == "live_odds" else range(1, 4)
        chance = max(abs(solved[i] - reference[i]) for i in chances)
        expectation = max(
            abs(solved[i] - reference[i]) / abs(reference[i])
            for i in expectations
            if reference[i] and not math.isnan(reference[i])
        )
        print(f"  {solver} {name}{setting}")
        print(f"  {'':<38}{chance:>12.1e}{expectation:>15.1e}{took:>8.2f}s")


# Solvers without the interpreter's lock: how much slower each is while another Python thread runs.
BESIDE_A_BUSY_THREAD = {
    "live_odds(0.01, 50000, 50000, 12500, '1,1,2,3,5', 5000)": lambda: belvane_odds.live_odds(
        0.01, 50000, 50000, 12500, "1,1,2,3,5", 5000
    ),
    "_live_odds_by('kernel', 0.01, 2000, 1000, 2000, '2,2,2,2', 500)": lambda: belvane_odds._live_odds_by(
        "kernel", 0.01, 2000, 1000, 2000, "2,2,2,2", 500
    ),
    "_walk_live_odds(0.1, 2000, 100, 1000, '1,2,3', 500)": lambda: belvane_odds._walk_live_odds(
        0.1, 2000, 100, 1000, "1,2,3", 500
    ),
}
BUSY_THREAD_RATIO = 1.25


def beside_a_busy_thread(call):
    """The best time of call() alone and while another Python thread counts in a loop: a solver
    that runs without the interpreter's lock takes it back from that thread only now and then."""
    alone = best_time(call, budget=1.0)
    stop = threading.Event()

    def count():
        n = 0
        while not stop.is_set():
            n += 1

    counter = threading.Thread(target=count)
    counter.start()
    try:
        beside = best_time(call, budget=1.0)
    finally:
        stop.set()
        counter.join()
    return alone, beside


def busy_thread_benchmark():
    """The largest slowdown beside a busy Python thread."""
    print()
    worst = 0.0
    for label, call in BESIDE_A_BUSY_THREAD.items():
        alone, beside = beside_a_busy_thread(call)
        worst = max(worst, beside / alone)
        print(
            f"{label} beside a busy Python thread: {beside:.3f} s, alone {alone:.3f} s "
            f"({beside / alone:.2f} times; target at most {BUSY_THREAD_RATIO})"
        )
    return worst


def grid_benchmark():
    print(
        f"\nthe grid: {'call':<20}{'settings':>9}{'within 1 s':>12}{'slowest solved':>16}"
        f"{'refusals':>9}{'slowest refusal':>17}   the walk on a sample: within 1 s"
    )
    slowest_overall = []
    for name, kind, call, walk in GRID_CALLS:
        settings = list(grid(kind))[:: LIVE_EVERY if kind == "live" else 1]
        within = refused = unrun = 0
        slowest = (0.0, None)
        slowest_refusal = 0.0
        for setting in settings:
            states = lattice_states(call, setting)
            if states > belvane_odds.MAX_STATES:
                took, solved = timed(call, *setting)
                assert not solved
                refused += 1
                slowest_refusal = max(slowest_refusal, took)
                continue
            if states > RUN_STATES[name]:
                unrun += 1
                continue
            took, solved = timed(call, *setting)
            within += solved and took <= 1.0
            if solved and took > slowest[0]:
                slowest = (took, setting)
        walked = settings[:: WALK_EVERY[name]]
        walk_within = 0
        for setting in walked:
            took, solved = timed(walk, *setting)
            walk_within += solved and took <= 1.0
        slowest_overall.append((slowest[0], name, slowest[1]))
        print(
            f"          {name:<20}{len(settings):>9}{within / len(settings):>11.1%}{slowest[0]:>14.2f} s"
            f"{refused:>9}{slowest_refusal * 1e3:>14.2f} ms   {walk_within / len(walked):.1%} of {len(walked)}"
        )
        before = BEFORE[name]
        print(f"          {'':<20}before the convolutions: {before[0]:.1%} within 1 s, the slowest {before[1]:.2f} s")
        print(f"          {'':<20}slowest solved: {slowest[1]}; not run, past 1 s by their states: {unrun}")
    # The slowest settings, and those of the longest level rows (a large loss limit, a small goal).
    wide = [
        ("run_odds", (0.1, 50000, 2500, 50000)),
        ("live_odds", (0.2, 50000, 2500, 50000, "1,2,3", 5000)),
        ("live_odds", (0.01, 50000, 50000, 12500, "1,1,2,3,5", 5000)),
        ("live_odds", (0.01, 50000, 50000, 12500, "1,2,3", 5000)),
        ("run_odds", (0.01, 50000, 50000, 12500)),
    ]
    peaks = []
    for name, setting in [(name, setting) for _, name, setting in sorted(slowest_overall, reverse=True)[:2]] + wide:
        peak, bare = peak_in_own_process(name, setting)
        if peak is None:
            break
        peaks.append((peak, name, setting))
    if peaks:
        peak, name, setting = max(peaks)
        print(
            f"largest peak memory, of {len(peaks)} settings each in a process of its own: {peak:.1f} MiB for "
            f"{name}{setting} (the interpreter and module alone: {bare:.1f} MiB)"
        )

    for call in [
        "_run_odds_by('kernel', 0.01, 10000, 2000, 5000)",
        "_live_odds_by('kernel', 0.01, 5000, 2000, 5000, '2,2,2,2', 500)",
        "_live_odds_by('extended', 0.01, 20000, 20000, 5000, '2,2,2,2', 5000)",
    ]:
        print(f"Ctrl-C 0.5 s into {call}: stopped after {interrupt_latency(call) * 1e3:.1f} ms")

    candidates = [round(0.1 * i, 2) for i in range(1, 51)]
    setting = (5000, 500, 2500, "2,2,2,2", 500)
    start = time.perf_counter()
    best = belvane_odds.best_live_base_unit(candidates, *setting)
    took = time.perf_counter() - start
    print(f"\nbest_live_base_unit over the 50 candidates 0.10 to 5.00 at {setting}: {took:.2f} s, {best}")
    return took


def threads_benchmark():
    """best_live_base_unit over 500 candidates on 1, 2 and 4 threads (the same choice on each),
    and with the default (one a core); the speed-up is one thread's time over theirs."""
    import os

    candidates = [round(0.01 * i, 2) for i in range(1, 501)]
    cores = os.cpu_count() or 1
    for setting in [(5000, 500, 2500, "2,2,2,2", 500), (50000, 5000, 25000, "2,2,2,2", 500)]:
        times, choices = {}, set()
        for threads in (1, 2, 4, None):
            best = float("inf")
            for _ in range(3):
                start = time.perf_counter()
                choice = belvane_odds.best_live_base_unit(candidates, *setting, threads=threads)
                best = min(best, time.perf_counter() - start)
            times[threads] = best
            choices.add(choice)
        assert len(choices) == 1, choices
        print(
            f"\nbest_live_base_unit over the 500 candidates 0.01 to 5.00 at {setting}: {times[1]:.3f} s on one"
            f" thread; 2 threads {times[2]:.3f} s (x{times[1] / times[2]:.2f}), 4 threads {times[4]:.3f} s"
            f" (x{times[1] / times[4]:.2f}), one a core ({cores}) {times[None]:.3f} s (x{times[1] / times[None]:.2f})"
        )


if __name__ == "__main__":
    main()
    took = grid_benchmark()
    accuracy_benchmark()
    threads_benchmark()
    if busy_thread_benchmark() > BUSY_THREAD_RATIO or took > 5.0:
        print("TARGET MISSED")
        sys.exit(1)
