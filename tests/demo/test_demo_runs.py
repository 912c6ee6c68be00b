"""The demo's --runs: live runs of the real strategy module at the simulated table, enough of them
for a margin of about one point at 99.9% confidence, must leave the exact odds of the live run
inside the Wilson interval of each observed rate."""

import collections
import csv
import json
import math
import os
import re
import subprocess
import sys

import belvane_odds
import pytest

from demo import runs

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

Z_999 = 3.2905


def runs_for_margin(odds, margin=0.01):
    worst = max(p * (1 - p) for p in (odds.won, odds.lost, odds.table_limit, odds.tied))
    return math.ceil(worst * (Z_999 / margin) ** 2)


# Short runs, so that thousands of them take a second or two: Won and Lost; Won and Table Limit.
SETTINGS = {
    "won or lost": dict(balance=100, goal=2, loss_limit=30, base_unit=1, progression="2", table_limit=100),
    "won or table limit": dict(balance=100, goal=2, loss_limit=100, base_unit=1, progression="2", table_limit=3),
}


@pytest.mark.slow
@pytest.mark.parametrize("setting", SETTINGS.values(), ids=SETTINGS.keys())
def test_the_live_runs_confirm_the_exact_odds(setting, tmp_path):
    odds = belvane_odds.live_odds(
        setting["base_unit"],
        setting["balance"],
        setting["goal"],
        setting["loss_limit"],
        setting["progression"],
        setting["table_limit"],
    )
    n = runs_for_margin(odds)
    options = [f"--{name.replace('_', '-')}={value}" for name, value in setting.items()]
    out = tmp_path / "out"
    done = subprocess.run(
        [sys.executable, "-m", "demo", *options, "--runs", str(n), "--out", str(out)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    played = json.loads((out / "run.json").read_text(encoding="utf-8"))["runs"]
    assert (played["ended"], played["cut_off"]) == (n, 0)
    assert sum(played["counts"].values()) == n
    for outcome, name in runs.OUTCOMES.items():
        low, high = belvane_odds.wilson_interval(played["counts"][outcome], n, 0.999)
        assert low <= getattr(odds, name) <= high, (outcome, played["counts"])
        assert f"  {outcome:<12} {played['counts'][outcome]:>9,}" in done.stdout
    assert f"{n:,} more live runs at the simulated table" in done.stdout
    # One row per run beside the counts: its number, its wheel, its outcome, its final balance, its spins.
    with open(out / played["file"], encoding="utf-8", newline="") as f:
        table = list(csv.DictReader(f))
    assert [r["run"] for r in table] == [str(i) for i in range(1, n + 1)]
    assert [r["wheel seed"] for r in table] == [f"8/runs/{i}" for i in range(n)]
    counts = collections.Counter(r["outcome"] for r in table)
    assert counts == {o: c for o, c in played["counts"].items() if c}
    # Each 95% interval printed and saved is the Wilson interval of the runs that ended so.
    for outcome in runs.OUTCOMES:
        low, high = belvane_odds.wilson_interval(counts[outcome], n)
        assert played["intervals"][outcome] == pytest.approx([low * 100, high * 100])
        assert re.search(
            rf"\n  {re.escape(outcome)} +{counts[outcome]:,} +[\d.]+ % +{low * 100:.2f} to +{high * 100:.2f} % ",
            done.stdout,
        ), outcome
    assert sum(int(r["spins bet"]) for r in table) == played["spins"]
    assert sum(float(r["final balance (EUR)"]) for r in table) == pytest.approx(played["mean_balance"] * n)
