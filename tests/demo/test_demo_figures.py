"""The balance graph's reading of what the run shows it, and its labels."""
import pytest

from demo.graph import LABEL_GAP, BalanceGraph, spread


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


@pytest.mark.parametrize("wanted, heights", [
    ([100, 101, 102, 103], [30, 16, 30, 30]),   # four levels on top of each other
    ([5, 6, 390, 395], [30, 30, 30, 30]),       # crowded at both ends of the room
    ([200, 50, 120], [16, 30, 30]),             # apart already: they stay where they are
])
def test_labels_do_not_overlap_and_stay_in_their_room(wanted, heights):
    tops = spread(wanted, heights, 0, 400)
    boxes = sorted(zip(tops, heights))
    for (top, height), (next_top, _) in zip(boxes, boxes[1:]):
        assert top + height + LABEL_GAP <= next_top + 1e-9
    assert all(0 <= top and top + height <= 400 for top, height in boxes)
    if wanted == [200, 50, 120]:
        assert [top + h / 2 for top, h in zip(tops, heights)] == wanted
