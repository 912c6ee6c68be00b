"""What the demo says the settings mean: the odds of a session in words, and the stake ladder."""

import math

import belvane_odds
import pytest

from demo import meaning


def odds(**outcomes):
    fields = {"won": 0.0, "lost": 0.0, "table_limit": 0.0, "tied": 0.0, "expected_spins": 10.0, "states": 1, **outcomes}
    return belvane_odds.LiveOdds(**fields)


@pytest.mark.parametrize(
    "live, said",
    [
        # Half the sessions end at 110 or above, so the other half end at 80 or below on average.
        (
            odds(won=0.5, lost=0.5, expected_balance=95.0),
            "on average a session loses 5.00 EUR: 50.00 % of sessions win, each 10.00 EUR or a little more, "
            "and the other "
            "50.00 % (Lost) lose at least 20.00 EUR on average",
        ),
        # Runs cut off by the table's limit above their start.
        (
            odds(won=0.25, table_limit=0.75, expected_balance=105.5),
            "on average a session gains 5.50 EUR: 25.00 % of sessions win, each 10.00 EUR or a little more, "
            "and the other "
            "75.00 % (Table Limit) gain at most 4.00 EUR on average",
        ),
        (
            odds(won=1.0, expected_balance=110.4),
            "on average a session gains 10.40 EUR: 100.00 % of sessions win, each 10.00 EUR or a little more; ",
        ),
    ],
)
def test_the_odds_in_words_bound_what_the_sessions_that_do_not_win_end_with(live, said):
    assert meaning.in_words(live, 100, 10, "EUR", 35).startswith(said)
    assert meaning.in_words(live, 100, 10, "EUR", 35).endswith("a session lasts about 5 min 50 s at the table")


def test_settings_that_place_no_stake_are_said_as_such_in_words():
    # The first stake already crosses the floor: every session ends Tied without a spin.
    live = odds(tied=1.0, expected_balance=100.0, expected_spins=0.0)
    assert (
        meaning.in_words(live, 100, 10, "EUR", 35)
        == "no session places a stake: each ends Tied at its starting balance, at once"
    )


@pytest.mark.parametrize(
    "table_limit, last",
    [
        (math.inf, "the floor: 45.00 left, -105.00 after this stake, below 0.00"),
        (1.5, "the table limit: a street's stake above 1.50"),
    ],
)
def test_the_ladder_compounds_the_multipliers_and_ends_where_the_run_stops(table_limit, last):
    header, rows, _ = meaning.ladder(0.5, 100, 100, [1, 1, 2, 3, 5], table_limit, "EUR")
    # 1,1,2,3,5 at 0.5 stakes 5, 5, 5, 10, 30, 150, not 1, 1, 2, 3, 5 units.
    stakes = [row[2] for row in rows]
    if table_limit == math.inf:
        assert stakes == ["5.00", "5.00", "5.00", "10.00", "30.00", "150.00"]
        assert [row[4] for row in rows] == ["5.00", "10.00", "15.00", "25.00", "55.00", "205.00"]
    else:
        assert stakes == ["5.00", "5.00", "5.00", "10.00", "30.00"]
    assert [row[1] for row in rows][:5] == ["base", "x 1", "x 1", "x 2", "x 3"]
    assert [row[5] for row in rows] == [""] * (len(rows) - 1) + [last]


def test_a_long_ladder_keeps_its_first_levels_and_the_ones_where_the_run_stops():
    _, rows, notes = meaning.ladder(0.2, 10**6, 10**6, [1] * 30, 10**6, "EUR")
    levels = [row[0] for row in rows]
    assert levels[: meaning.LADDER_ROWS - 3] == [str(k) for k in range(1, meaning.LADDER_ROWS - 2)]
    assert levels[meaning.LADDER_ROWS - 3 :] == ["...", "49", "...", "54"]
    assert rows[-3][5].startswith("the floor: ") and rows[-1][5].startswith("the table limit: ")
    assert len(notes) == 1
