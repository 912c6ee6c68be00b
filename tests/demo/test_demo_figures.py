"""The balance graph's reading of what the run shows it, and its labels."""

import pytest

from demo import graph as graph_module
from demo.graph import LABEL_GAP, WIDTH, BalanceGraph, spread


def test_each_stake_stands_at_the_spin_it_was_placed_for(tmp_path):
    graph = BalanceGraph("Live Stats", "Belvane", 100, str(tmp_path / "graph.png"))
    spins, balances = [], []
    graph.update_graph("Belvane", [0], [100], 0)  # the start shows no stake
    # As the run feeds it: the point of spin k with the stake it is about to place for spin k + 1.
    for k, (balance, next_stake) in enumerate([(100, 1), (99, 2), (97, 4), (105, 1)]):
        spins.append(k)
        balances.append(balance)
        if k:  # the first pass does not feed the graph
            graph.update_graph("Belvane", spins, balances, next_stake)
    spins.append(4)
    balances.append(104)
    graph.update_graph("Belvane", spins, balances, 0)  # the report's last point
    assert graph.stakes == {2: 2, 3: 4, 4: 1}
    assert (graph.spins, graph.balances) == ([0, 1, 2, 3, 4], [100, 99, 97, 105, 104])
    graph.run()
    assert graph.drawn


@pytest.mark.parametrize(
    "wanted, heights",
    [
        ([100, 101, 102, 103], [30, 16, 30, 30]),  # four levels on top of each other
        ([5, 6, 390, 395], [30, 30, 30, 30]),  # crowded at both ends of the room
        ([200, 50, 120], [16, 30, 30]),  # apart already: they stay where they are
    ],
)
def test_labels_do_not_overlap_and_stay_in_their_room(wanted, heights):
    tops = spread(wanted, heights, 0, 400)
    boxes = sorted(zip(tops, heights))
    for (top, height), (next_top, _) in zip(boxes, boxes[1:]):
        assert top + height + LABEL_GAP <= next_top + 1e-9
    assert all(0 <= top and top + height <= 400 for top, height in boxes)
    if wanted == [200, 50, 120]:
        assert [top + h / 2 for top, h in zip(tops, heights)] == wanted


@pytest.mark.parametrize("limit", [None, (20, 24)], ids=["no limit reached", "stopped by the table limit"])
def test_the_stake_panel_shows_the_limit_and_the_stake_it_refused(tmp_path, limit):
    graph = BalanceGraph("Live Stats", "Belvane", 500, str(tmp_path / "graph.png"), 40, 250, "EUR")
    graph.update_graph("Belvane", [0, 1, 2, 3], [500, 498, 494, 486], 0)
    graph.stakes = {1: 2, 2: 4, 3: 8}
    graph.limit = limit
    image = graph.render()
    panel = image.crop(
        (
            graph_module.LEFT + 1,
            graph_module.STAKE_TOP + 1,
            WIDTH - graph_module.RIGHT - 1,
            graph_module.STAKE_BOTTOM + 1,
        )
    )
    colours = {colour for _, colour in panel.getcolors(maxcolors=1 << 16)}
    assert (graph_module.FLOOR in colours) == (limit is not None)
    if limit:
        # The refused stake stands right of the last spin's bar, the tallest thing in the panel.
        columns = [x for x in range(panel.width) if panel.getpixel((x, panel.height - 4)) == graph_module.FLOOR]
        bars = [x for x in range(panel.width) if panel.getpixel((x, panel.height - 4)) == graph_module.STAKE]
        assert columns and min(columns) > max(bars)
