"""Fake of the host's live balance graph: the graph object's calls go to the same journal."""

from host_script import calls, operation


class LiveGraph:
    def __init__(self, *args, **kwargs):
        calls.append(("Live_Graph", "LiveGraph", args, kwargs))
        self.update_graph = operation("LiveGraph", "update_graph")
        self.keep_alive = operation("LiveGraph", "keep_alive")
        self.run = operation("LiveGraph", "run")
