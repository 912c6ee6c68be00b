"""The host's live balance graph: the simulated host draws it into a PNG file when it is run."""
from demo import session
from demo.graph import BalanceGraph


class LiveGraph(BalanceGraph):
    def __init__(self, title, name, icon, initial_balance):
        host = session.current()
        super().__init__(title, name, initial_balance, host.graph_path, host.goal, host.max_loss)
        self.icon = icon
        host.graphs.append(self)
