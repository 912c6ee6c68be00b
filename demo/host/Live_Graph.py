"""The host's live balance graph: the simulated host draws it into a PNG file when it is run."""

from demo import session
from demo.graph import BalanceGraph


class LiveGraph(BalanceGraph):
    def __init__(self, title, name, icon, initial_balance):
        host = session.current()
        super().__init__(title, name, initial_balance, host.graph_path, host.goal, host.max_loss, host.currency)
        self.icon = icon
        self._host = host
        host.graphs.append(self)

    def run(self):
        # The run never shows the stake of its first spin (it feeds the graph only from its
        # second pass on), so the host takes it from its own table; the outcome and the reason
        # are the report's.
        host = self._host
        placed = host.table.bet_rounds()
        if placed:
            self.stakes.setdefault(1, placed[0].placed / 100)
        if host.outbox.outcomes:
            self.outcome = host.outbox.outcomes[-1]
        stop = host.stop()
        self.reason = stop.text
        if stop.reason == "table limit":
            self.limit = (10 * host.table.street_limit, stop.next_stake)
        super().run()
