"""Ranking street counts and expanding streets into roulette numbers."""

import Belvane
import pytest


@pytest.mark.parametrize(
    "counts, expected",
    [
        ({s: 0 for s in range(1, 13)}, list(range(1, 11))),
        ({**{s: 1 for s in range(1, 13)}, 3: 5, 7: 5}, [3, 7, 1, 2, 4, 5, 6, 8, 9, 10]),
        ({7: 5, 3: 5, 1: 9}, [1, 7, 3]),
        ({4: 1, 9: 3, 2: 2, 11: 0}, [9, 2, 4, 11]),
        ({}, []),
        ({s: 12 - s for s in range(1, 13)}, list(range(1, 11))),
        ({s: s for s in range(1, 13)}, list(range(12, 2, -1))),
    ],
)
def test_top_ten_streets(counts, expected):
    assert Belvane.top_ten_streets(counts) == expected


def test_top_ten_streets_takes_any_mapping_with_items():
    class Pairs:
        def items(self):
            return iter([("a", 1), ("b", 3)])

    assert Belvane.top_ten_streets(Pairs()) == ["b", "a"]


@pytest.mark.parametrize(
    "counts, error",
    [
        ([1, 2], AttributeError),
        ({1: 0, 2: "x"}, TypeError),
        (type("BadPairs", (), {"items": lambda self: [(1, 2, 3)]})(), ValueError),
    ],
)
def test_top_ten_streets_errors(counts, error):
    with pytest.raises(error):
        Belvane.top_ten_streets(counts)


@pytest.mark.parametrize(
    "streets, expected",
    [
        ([1, 12, 5], [1, 2, 3, 34, 35, 36, 13, 14, 15]),
        ([], []),
        ((13, 0), [37, 38, 39, -2, -1, 0]),
        (iter([2, 2]), [4, 5, 6, 4, 5, 6]),
        ([2**70], [(2**70 - 1) * 3 + k for k in (1, 2, 3)]),
        ([True], [1, 2, 3]),
        ([1.5], [2.5, 3.5, 4.5]),
    ],
)
def test_get_flat_numbers_from_streets(streets, expected):
    result = Belvane.get_flat_numbers_from_streets(streets)
    assert result == expected and [type(n) for n in result] == [type(n) for n in expected]


@pytest.mark.parametrize("streets, error", [(5, TypeError), (["a"], TypeError), (None, TypeError)])
def test_get_flat_numbers_from_streets_errors(streets, error):
    with pytest.raises(error):
        Belvane.get_flat_numbers_from_streets(streets)
