"""The balance graph's reading of what the run shows it, and its labels."""

import pytest
from PIL import Image

from demo import graph as graph_module
from demo import odds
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


def test_the_odds_are_drawn_at_the_base_units_the_table_accepts_only():
    grid = odds.curve_grid([0.1, 0.2, 0.5, 1, 2, 5])
    assert grid == [k / 10 for k in range(1, 51)]
    assert odds.curve_grid([0.5, 2]) == [k / 10 for k in range(5, 21)]


def coloured(image, colour):
    return {(x, y) for x in range(image.width) for y in range(image.height) if image.getpixel((x, y)) == colour}


def test_where_both_runs_have_the_same_chance_both_markers_show(tmp_path):
    points = [(0.1, 50.0), (0.2, 62.0), (0.3, 55.0)]
    curves = [
        odds.Curve("the simulated run", "the simulated run", odds.EXACT, list(points)),
        odds.Curve("your run", "your run", odds.LIVE, list(points)),
    ]
    candidates = [
        odds.Candidate(b, True, estimate=p + 3, interval=(p + 2, p + 4), exact=p, solved=True, live=p)
        for b, p in points
    ]
    path = tmp_path / "plot.png"
    assert odds.plot(path, "same chances", curves, candidates, [], "EUR") is None
    with Image.open(path) as image:
        inside = image.convert("RGB").crop((odds.LEFT + 1, odds.TOP + 1, odds.WIDTH - odds.RIGHT - 1, odds.BOTTOM))
    dots, rings = coloured(inside, odds.EXACT), coloured(inside, odds.LIVE)
    # Three dots of the simulated run, each inside a ring of the user's run.
    clusters = []
    for p in sorted(dots):
        if clusters and p[0] - clusters[-1][-1][0] <= 10:
            clusters[-1].append(p)
        else:
            clusters.append([p])
    assert len(clusters) == 3
    for dot in clusters:
        x = sum(p[0] for p in dot) / len(dot)
        y = sum(p[1] for p in dot) / len(dot)
        around = [p for p in rings if 3 < ((p[0] - x) ** 2 + (p[1] - y) ** 2) ** 0.5 < 9]
        assert len(around) > 20, (x, y)


@pytest.mark.parametrize(
    "anchors, obstacles",
    [
        # Points all around the anchor but for a gap above it.
        ([(200, 200)], [(150, 190, 250, 240), (150, 100, 180, 200), (220, 100, 260, 200)]),
        # Two labels wanted at one point: they take places of their own.
        ([(300, 150), (300, 150)], [(290, 140, 310, 160)]),
        # A point at the right edge: its label goes to its left.
        ([(395, 60)], [(385, 50, 400, 70)]),
        # Points to the left, to the right and below: the one place is above; and the other way up.
        ([(200, 160)], [(0, 0, 150, 300), (250, 0, 400, 300), (150, 170, 250, 300)]),
        ([(200, 140)], [(0, 0, 150, 300), (250, 0, 400, 300), (150, 0, 250, 130)]),
    ],
)
def test_labels_are_placed_clear_of_the_points_and_of_each_other(anchors, obstacles):
    area = (0, 0, 400, 300)
    sizes = [(90, 16)] * len(anchors)
    boxes = odds.label_places(anchors, sizes, obstacles, area)
    for i, box in enumerate(boxes):
        assert area[0] <= box[0] and box[2] <= area[2] and area[1] <= box[1] and box[3] <= area[3]
        assert (box[2] - box[0], box[3] - box[1]) == sizes[i]
        assert all(apart(box, o) for o in obstacles + boxes[:i]), box


def apart(a, b):
    return a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1]
