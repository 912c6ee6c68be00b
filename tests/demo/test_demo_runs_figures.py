"""The figures the demo prints for its many live runs, each held against the records the runs
saved through the host and the exact odds the demo was given: the counts, rates and intervals,
the means, and the verdict on the intervals, exact figures at an interval's bound included."""

import csv
import math
import re

import belvane_odds
import pytest

from demo import options, report, runs, session
from demo.__main__ import CASINO, CURRENCY, RUNS_CSV, TABLE, many_runs
from demo.output import Output


class Strategy:
    """Stands in for the strategy module: each run saves the next record through the host's
    outbox of that run, as Belvane_Strategy does at its end."""

    def __init__(self, host, records):
        self.host = host
        self.records = iter(records)

    def Belvane_Strategy(self, *args):
        self.host.outbox.save_data(next(self.records))


def record(final_balance, outcome):
    # Starting balance and goal differ from the final balance, so a figure read from the wrong
    # field shows.
    return ["05-03-2025", CASINO, "Belvane", 1, 100, 10, final_balance, outcome, "0:00:10"]


def odds(won, lost, table_limit, tied, balance=101.0, spins=7.5):
    return belvane_odds.LiveOdds(won, lost, table_limit, tied, balance, spins, 10, *[math.nan] * 4)


def runs_section(records, live, tmp_path, capsys):
    args, _ = options.parse_args(
        ["--runs", str(len(records)), "--balance", "100", "--goal", "10", "--loss-limit", "50"]
    )
    host = session.SimulatedHost(
        str(tmp_path),
        args.seed,
        CASINO,
        TABLE,
        CURRENCY,
        args.balance,
        args.goal,
        args.loss_limit,
        args.table_limit,
        args.base_unit,
        progression=[2],
    )
    output = Output(str(tmp_path / "out"), str)
    tally = many_runs(Strategy(host, records), args, host, (live, None), output, report.Transcript())
    with open(output.path(RUNS_CSV), encoding="utf-8", newline="") as f:
        saved = list(csv.DictReader(f))
    # The table of runs it saves holds each run's own record.
    assert [(row["outcome"], float(row["final balance (EUR)"])) for row in saved] == [(r[7], r[6]) for r in records]
    return tally, capsys.readouterr().out


def row(out, outcome):
    """The printed row of one outcome: its count, rate, interval and exact figure."""
    line = next(line for line in out.splitlines() if line.startswith(f"  {outcome} "))
    return [float(x.replace(",", "")) for x in re.findall(r"-?[\d,]+\.?\d*", line[len(outcome) + 2 :])]


# Three Won and one Lost: Table Limit and Tied have no run, and an exact figure of 0 stands on
# the lower bound of their intervals, which holds it.
RECORDS = [record(110, "Won"), record(110.5, "Won"), record(75.25, "Lost"), record(111, "Won")]


@pytest.mark.parametrize(
    "live, verdict",
    [
        (odds(0.6, 0.4, 0.0, 0.0), "every exact figure lies within its 95% interval"),
        (odds(0.5, 0.25, 0.0, 0.6), "outside its 95% interval: Tied ("),
        (odds(0.01, 0.99, 0.0, 0.0), "outside its 95% interval: Won, Lost ("),
    ],
    ids=["at-the-bound", "one-outside", "two-outside"],
)
def test_every_figure_follows_from_the_saved_records_and_the_exact_odds(live, verdict, tmp_path, capsys):
    tally, out = runs_section(RECORDS, live, tmp_path, capsys)
    n = len(RECORDS)
    for outcome, name in runs.OUTCOMES.items():
        count = sum(r[7] == outcome for r in RECORDS)
        low, high = belvane_odds.wilson_interval(count, n)
        assert row(out, outcome) == [
            count,
            round(count / n * 100, 2),
            round(low * 100, 2),
            round(high * 100, 2),
            round(getattr(live, name) * 100, 2),
        ], outcome
    mean = sum(r[6] for r in RECORDS) / n
    assert f"  mean final balance {mean:,.2f} EUR (exact {live.expected_balance:,.2f} EUR); " in out
    assert f"(exact {live.expected_spins:,.1f})" in out
    assert sum(line.startswith(f"  {verdict}") for line in out.splitlines()) == 1
    assert (tally.runs, tally.counts["Won"], tally.balance) == (n, 3, sum(r[6] for r in RECORDS))


def test_without_exact_odds_the_means_stand_alone(tmp_path, capsys):
    _, out = runs_section(RECORDS, None, tmp_path, capsys)
    assert f"  mean final balance {sum(r[6] for r in RECORDS) / len(RECORDS):,.2f} EUR; mean 0.0 spins bet" in out
    assert "lies within" not in out and "outside its" not in out
