"""The running simulated host: one per process, started before the strategy module is imported,
since the host modules take their table, outbox and wheel from it when they are imported."""

import contextlib
import os
import time

from demo import stop
from demo.clock import SimulatedClock
from demo.records import Outbox
from demo.table import LiveTable
from demo.wheel import Wheel

# Candidate base units the host offers to the strategy's search, as a table lists its stakes.
BASE_UNITS = (0.1, 0.2, 0.5, 1, 2, 5)
GRAPH = "balance_graph.png"


class SimulatedHost:
    def __init__(
        self, folder, seed, casino, table, currency, balance, goal, max_loss, street_limit, base_unit, progression
    ):
        self.folder = folder
        self.casino = casino
        self.table_name = table
        self.currency = currency
        self.initial_balance = balance
        self.goal = goal
        self.max_loss = max_loss
        self.base_unit = base_unit
        self.progression = progression  # the user's multipliers, as the strategy parses them
        self.clock = SimulatedClock(time.time())
        # Separate sources, so that the live table deals the same spins however many the
        # estimates drew.
        self.table = LiveTable(self.clock, Wheel(f"{seed}/table"), balance, street_limit)
        self.estimate_spin = Wheel(f"{seed}/estimates").spinner()
        self.outbox = Outbox(folder, currency, explain=lambda: self.stop().text)
        self.graphs = []

    def stop(self):
        """Why the live run stopped, from the spins the table played for it and the balances the
        run saved, the first its start."""
        wins = [r.paid > 0 for r in self.table.bet_rounds()]
        balances = self.outbox.balance_lists[-1][1:]
        return stop.explain(
            self.base_unit,
            self.initial_balance,
            self.goal,
            self.max_loss,
            self.progression,
            self.table.street_limit,
            wins,
            balances,
            self.currency,
        )

    @contextlib.contextmanager
    def seated(self, table, outbox):
        """Serves `table` and `outbox` instead of the host's own while the block runs."""
        own = self.table, self.outbox
        self.table, self.outbox = table, outbox
        try:
            yield
        finally:
            self.table, self.outbox = own

    @property
    def graph_path(self):
        return os.path.join(self.folder, GRAPH)

    def check_table(self, casino, table, currency=None):
        """The host serves one table; a call for another means the strategy mixed up its
        arguments."""
        if casino != self.casino or table != self.table_name:
            raise ValueError(f"the host shows {self.casino}/{self.table_name}, not {casino!r}/{table!r}")
        if currency is not None and currency != self.currency:
            raise ValueError(f"the account is in {self.currency}, not {currency!r}")


_current = None


def start(host):
    global _current
    if _current is not None:
        raise RuntimeError("the simulated host is already running")
    _current = host
    return host


def current():
    if _current is None:
        raise RuntimeError("the simulated host has not been started")
    return _current
