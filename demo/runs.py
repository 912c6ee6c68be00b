"""Many live runs at the simulated table beside the exact odds of the live run: each run is a
whole Belvane_Strategy call at a table of its own, dealt by a wheel of its own, with the same
settings; the outcomes are counted, each rate with its Wilson interval."""

import csv
from dataclasses import dataclass, field

import belvane_odds

from demo.records import CountedOutbox
from demo.table import LiveTable, TableClosed
from demo.wheel import Wheel

# The run's outcomes, as the host names them, and the fields of live_odds that give their odds.
OUTCOMES = {"Won": "won", "Lost": "lost", "Table Limit": "table_limit", "Tied": "tied"}


# The outcome of a run that the table closed on, in the table of every run.
CUT_OFF = "cut off"


@dataclass
class Tally:
    runs: int = 0  # runs that ended
    counts: dict = field(default_factory=lambda: dict.fromkeys(OUTCOMES, 0))
    cut_off: int = 0  # runs the table closed on before they ended
    spins: int = 0  # spins bet, over the runs that ended
    balance: float = 0.0  # final balances, summed over the runs that ended
    each: list = field(default_factory=list)  # (wheel seed, outcome, final balance, spins) of every run

    def rate(self, outcome):
        return self.counts[outcome] / self.runs

    def interval(self, outcome, confidence=0.95):
        return belvane_odds.wilson_interval(self.counts[outcome], self.runs, confidence)


def play(host, strategy, runs, seed, progress=None):
    """Plays `runs` live runs: `strategy()` runs Belvane_Strategy once with the demo's settings,
    each time at a fresh table of the host (its starting balance and table limit) with a wheel
    seeded apart."""
    tally = Tally()
    for i in range(runs):
        wheel = f"{seed}/runs/{i}"
        table = LiveTable(host.clock, Wheel(wheel), host.initial_balance, host.table.street_limit)
        outbox = CountedOutbox()
        with host.seated(table, outbox):
            try:
                strategy()
            except TableClosed:
                tally.cut_off += 1
                tally.each.append((wheel, CUT_OFF, None, len(table.bet_rounds())))
            else:
                record = outbox.record
                tally.runs += 1
                tally.counts[record[7]] += 1
                tally.balance += record[6]
                tally.spins += len(table.bet_rounds())
                tally.each.append((wheel, record[7], record[6], len(table.bet_rounds())))
        if progress is not None:
            progress.update()
    return tally


def write_csv(path, tally, currency):
    """One row per run: the seed of its wheel, its outcome, its final balance and its spins."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["run", "wheel seed", "outcome", f"final balance ({currency})", "spins bet"])
        for i, (wheel, outcome, balance, spins) in enumerate(tally.each, 1):
            writer.writerow([i, wheel, outcome, "" if balance is None else balance, spins])
