"""What the demo says the settings mean: the headline, the odds of a session in words, and the
stake ladder with how far up it a run can get."""

import math
import re

import belvane_odds
import live_reference
import pytest

from demo import meaning, reach

NAN = math.nan


def odds(**figures):
    fields = dict.fromkeys(belvane_odds.LiveOdds._fields, 0.0)
    fields.update(
        expected_spins=10.0, states=1, **{f"expected_balance_if_{o}": NAN for o in meaning.runs.OUTCOMES.values()}
    )
    fields.update(figures)
    return belvane_odds.LiveOdds(**fields)


PACE = "(6 minutes at the host's pace: 35 s a spin at the simulated table)."


@pytest.mark.parametrize(
    "live, said",
    [
        (
            odds(
                won=0.5, lost=0.5, expected_balance=95.0, expected_balance_if_won=110.5, expected_balance_if_lost=79.5
            ),
            "With these settings you win about 10.50 EUR with probability 50.00 %, you lose on average 20.50 EUR "
            f"with probability 50.00 %, and a run lasts about 10 spins {PACE}",
        ),
        # The table's limit stops a run above its start; a tie at the start.
        (
            odds(
                won=0.25,
                lost=0.5,
                table_limit=0.125,
                tied=0.125,
                expected_balance_if_won=110.0,
                expected_balance_if_lost=80.004,
                expected_balance_if_table_limit=104.0,
                expected_balance_if_tied=100.0,
                expected_spins=10.6,
            ),
            "With these settings you win about 10.00 EUR with probability 25.00 %, you lose on average 20.00 EUR "
            "with probability 50.00 % (and the table limit stops the run with probability 12.50 %, having gained "
            "4.00 EUR on average) (and the run ends Tied, at its starting balance, with probability 12.50 %), and a "
            "run lasts about 11 spins (6 minutes at the host's pace: 35 s a spin at the simulated table).",
        ),
        # "Lost" above the start, as the host's rule has it; no win possible.
        (
            odds(lost=0.75, table_limit=0.25, expected_balance_if_lost=101.0, expected_balance_if_table_limit=60.0),
            'With these settings you cannot win, you end "Lost" with probability 75.00 %, on average 1.00 EUR above '
            "your start (and the table limit stops the run with probability 25.00 %, having lost 40.00 EUR on "
            f"average), and a run lasts about 10 spins {PACE}",
        ),
        (
            odds(won=1.0, expected_balance_if_won=110.4, expected_spins=120.5),
            'With these settings you win about 10.40 EUR with probability 100.00 %, you never end "Lost", and a run '
            "lasts about 120 spins (70 minutes at the host's pace: 35 s a spin at the simulated table).",
        ),
        (
            odds(tied=1.0, expected_balance=100.0, expected_spins=0.0, expected_balance_if_tied=100.0),
            "With these settings your run places no stake: it ends Tied at its starting balance at once.",
        ),
    ],
    ids=["won-or-lost", "every-outcome", "lost-above-start", "always-won", "no-stake"],
)
def test_the_headline_says_each_outcome_with_its_average_from_the_start(live, said):
    assert meaning.headline(live, 100, "EUR", 35) == said


@pytest.mark.parametrize(
    "live, said",
    [
        (
            odds(
                won=0.5, lost=0.5, expected_balance=95.0, expected_balance_if_won=110.5, expected_balance_if_lost=79.5
            ),
            "on average a session loses 5.00 EUR: 50.00 % end Won, on average 10.50 EUR above the start, 50.00 % end "
            "Lost, on average 20.50 EUR below the start; ",
        ),
        (
            # A tie ends at the start; the sums of the solver may leave it a hair away.
            odds(
                won=0.25,
                tied=0.75,
                expected_balance=102.5,
                expected_balance_if_won=110.0,
                expected_balance_if_tied=99.99999999999,
            ),
            "on average a session gains 2.50 EUR: 25.00 % end Won, on average 10.00 EUR above the start, 75.00 % end "
            "Tied, at the start; ",
        ),
    ],
)
def test_the_odds_in_words_give_each_outcomes_exact_average(live, said):
    assert meaning.in_words(live, 100, "EUR", 35).startswith(said)
    assert meaning.in_words(live, 100, "EUR", 35).endswith("a session lasts about 5 min 50 s at the table")


def test_settings_that_place_no_stake_are_said_as_such_in_words():
    # The first stake already crosses the floor: every session ends Tied without a spin.
    live = odds(tied=1.0, expected_balance=100.0, expected_spins=0.0)
    assert (
        meaning.in_words(live, 100, "EUR", 35)
        == "no session places a stake: each ends Tied at its starting balance, at once"
    )


@pytest.mark.parametrize(
    "table_limit, stakes, last",
    [
        (
            math.inf,
            ["5.00", "5.00", "5.00", "10.00", "30.00", "150.00"],
            "(1) No run plays level 6, and a run that loses every spin from the start stops there: with 45.00 EUR, the "
            "stake of 150.00 EUR would take it below the floor of 0.00 EUR; it has lost 55.00 EUR.",
        ),
        (
            1.5,
            ["5.00", "5.00", "5.00", "10.00", "30.00"],
            "(1) No run plays level 5, and a run that loses every spin from the start stops there: a street's share of "
            "its stake, 3.00 EUR, is above the table limit of 1.50 EUR; it has lost 25.00 EUR.",
        ),
    ],
)
def test_the_ladder_compounds_the_multipliers_and_ends_where_the_run_stops(table_limit, stakes, last):
    header, rows, notes = meaning.ladder(0.5, 100, 8, 100, [1, 1, 2, 3, 5], table_limit, "EUR")
    # 1,1,2,3,5 at 0.5 stakes 5, 5, 5, 10, 30, 150, not 1, 1, 2, 3, 5 units.
    assert [row[2] for row in rows] == stakes
    assert [row[1] for row in rows][:5] == ["base", "x 1", "x 1", "x 2", "x 3"]
    # What losing every spin costs, up to the level where that run stops; nothing past it.
    assert [row[4] for row in rows] == ["5.00", "10.00", "15.00", "25.00", "55.00", ""][: len(rows) - 1] + [""]
    assert [row[5] for row in rows] == [""] * (len(rows) - 1) + ["(1)"]
    assert notes[0] == last
    # No amount below 0: a stop is said by what is left and what the stake would take.
    assert not re.search(r"-\d", " ".join(notes + [cell for row in rows for cell in row]))


# The demo's defaults: 500 EUR, goal 40, loss limit 250, base unit 0.2, progression 2,2,3, limit 100.
DEFAULTS = (0.2, 500, 40, 250, [2, 2, 3], 100)
# Runs of the defaults, spin by spin (W a win, L a loss), found by walking the run's states: one
# that ends at the floor, one that stands at level 8 with the most any run has there.
TO_THE_FLOOR = "WWLWLWWLWLLWWWWWLWLWWLWLLWWWWWLWLWWLWLLWWWWLL"
HIGHEST_AT_LEVEL_8 = "LLLWLLWWWWWLLLWLLWWWWWLLLLLWWWWWLWLWWLWLLWWWWLWWL"


def play(setting, spins):
    """(balance, level) after the spins, each stake checked to be one the run places."""
    base_unit, balance, goal, max_loss, progression, table_limit = setting
    prog = live_reference.multipliers(progression)
    b = last = round(balance, 2)
    counter = -1
    for spin in spins:
        stake = live_reference.level_stake(base_unit, prog, counter)
        assert b < balance + goal and b - stake >= balance - max_loss and round(stake / 10, 2) <= table_limit
        b = round(b - stake, 2)
        if spin == "W":
            b = round(b + 12 * (stake / 10), 2)
        last, counter = live_reference.after_spin(b, last, counter, spin == "W")
    return b, counter + 2


def test_the_ladder_of_the_defaults_goes_as_far_as_a_run_that_won_first_and_says_its_largest_loss():
    header, rows, notes = meaning.ladder(*DEFAULTS, "EUR")
    assert [row[0] for row in rows] == [str(k) for k in range(1, 9)]
    assert [row[4] for row in rows] == ["2.00", "6.00", "14.00", "38.00", "86.00", "182.00", "", ""]
    assert [row[5] for row in rows] == [""] * 6 + ["(1)", "(2)"]
    assert notes[:4] == [
        "(1) A run that loses every spin from the start stops at level 7, before its stake: with 318.00 EUR, the "
        "stake of 192.00 EUR would take it below the floor of 250.00 EUR; it has lost 182.00 EUR.",
        "(2) A run that has won first stands higher and can play up to level 7; none plays level 8: it gets there "
        "with at most 328.00 EUR, and the stake of 384.00 EUR would take it below the floor of 250.00 EUR.",
        "The most a run can lose is 250.00 EUR: it stops at level 8 with 250.00 EUR left, the floor.",
        "The table limit, 100.00 EUR a street, stops no run: each stops before a street's share of its stake "
        "passes it.",
    ]
    # Each figure is a run's: the floor is the lowest a run ends at, and one ends there.
    assert play(DEFAULTS, TO_THE_FLOOR) == (250.0, 8)
    assert play(DEFAULTS, HIGHEST_AT_LEVEL_8) == (328.0, 8)


# Settings whose runs the walk sees whole, with the level where the table limit stops them, if any.
WALKED = {
    "defaults": DEFAULTS,
    "won-first-climbs-past-the-floor": (0.2, 300, 12, 150, [2, 2, 3], 25),
    "table-limit": (0.2, 500, 40, 250, [2, 2, 3], 5),
    # A run that loses every spin meets the floor first; one that won first, the table's limit.
    "table-limit-after-a-win": (0.5, 200, 100, 30, [2], 2.5),
    "a-street-exactly-at-the-limit": (0.5, 200, 100, 150, [2], 2.0),
    "int-amounts": (1, 100, 10, 60, [5], math.inf),
    # A win lands back on the balance of the last reset, which resets the stake.
    "a-win-back-at-the-reset": (1, 100, 20, 60, [5], math.inf),
}


@pytest.mark.parametrize("setting", WALKED.values(), ids=WALKED.keys())
def test_a_level_is_played_by_some_run_exactly_where_the_walk_finds_it(setting):
    """A table limit just below a level's street stake ends "Table Limit" every run that would play
    that level, and only those: the exact odds tell which levels some run plays."""
    base_unit, balance, goal, max_loss, progression, table_limit = setting
    r = reach.reach(*setting)
    assert r.exact
    for level, stake in enumerate(r.stakes, 1):
        street = round(stake / 10, 2)
        if street > table_limit or (level > 1 and r.stakes[level - 2] == stake):
            continue
        below = belvane_odds.live_odds(base_unit, balance, goal, max_loss, progression, street - 0.01)
        assert (below.table_limit > 0) == (level <= r.top), level
    # The level past the top is the one no run plays, by the floor or by the table's limit.
    assert len(r.stakes) == r.top + 1 and r.all_lost.level <= r.stop_level


@pytest.mark.parametrize("setting", WALKED.values(), ids=WALKED.keys())
def test_without_the_walk_the_bound_holds_what_the_walk_finds(setting):
    exact, bounded = reach.reach(*setting), reach.reach(*setting, most=10)
    assert not bounded.exact and bounded.top >= exact.top
    assert bounded.all_lost == exact.all_lost and bounded.stakes[: exact.top + 1] == exact.stakes


def test_a_ladder_longer_than_a_block_of_levels_is_asked_for_in_full():
    # 200 multipliers of 1: a run that loses every spin stakes 2.00 for 125 spins before the floor.
    r = reach.reach(0.2, 500, 40, 250, [1] * 200, 100)
    assert r.all_lost == reach.Stop(126, 250.0, "floor") and len(r.stakes) > reach.LEVELS_BLOCK
    assert r.stakes[:201] == [2.0] * 201 and r.stakes[201:204] == [4.0, 8.0, 16.0]


def test_a_street_stake_at_the_table_limit_is_played_and_the_one_above_it_stops_the_run():
    # Stakes 5, 10, 20, 40: streets 0.50, 1.00, 2.00, 4.00 under a limit of 2.00 a street.
    header, rows, notes = meaning.ladder(0.5, 200, 100, 150, [2], 2.0, "EUR")
    assert [row[3] for row in rows] == ["0.50", "1.00", "2.00", "4.00"]
    assert [row[5] for row in rows] == ["", "", "", "(1)"]
    assert notes[0] == (
        "(1) No run plays level 4, and a run that loses every spin from the start stops there: a street's share of "
        "its stake, 4.00 EUR, is above the table limit of 2.00 EUR; it has lost 35.00 EUR."
    )


def test_a_long_ladder_keeps_its_first_levels_and_the_ones_where_the_run_stops():
    _, rows, notes = meaning.ladder(0.2, 10**6, 10**5, 10**6, [1] * 30, 10**6, "EUR")
    levels = [row[0] for row in rows]
    assert levels[: meaning.LADDER_ROWS - 3] == [str(k) for k in range(1, meaning.LADDER_ROWS - 2)]
    assert levels[meaning.LADDER_ROWS - 3 :] == ["...", "49", "50"]
    assert [row[5] for row in rows[-2:]] == ["(1)", "(2)"]
    # Too many states to walk: the stop past the top is a bound, and so is the largest loss.
    assert "may play up to level 49; none plays level 50: it gets there by losing the stake of level 49" in notes[1]
    assert notes[2].startswith("No run loses more than the loss limit, 1,000,000.00 EUR: ")


@pytest.mark.parametrize(
    "setting, notes",
    [
        (
            WALKED["table-limit-after-a-win"],
            [
                "(1) A run that loses every spin from the start stops at level 3, before its stake: with 185.00 EUR, "
                "the stake of 20.00 EUR would take it below the floor of 170.00 EUR; it has lost 15.00 EUR.",
                "(2) A run that has won first stands higher and can play up to level 3; none plays level 4: a "
                "street's share of its stake, 4.00 EUR, is above the table limit of 2.50 EUR.",
                "The most a run can lose is 30.00 EUR: it stops at level 4 with 170.00 EUR left, the floor.",
            ],
        ),
        (
            WALKED["table-limit"],
            [
                "(1) No run plays level 6, and a run that loses every spin from the start stops there: a street's "
                "share of its stake, 9.60 EUR, is above the table limit of 5.00 EUR; it has lost 86.00 EUR.",
                "The most a run can lose is 86.00 EUR: it stops at level 6 with 414.00 EUR left.",
            ],
        ),
        # No table limit: nothing said of one.
        (
            WALKED["int-amounts"],
            [
                "(1) No run plays level 3, and a run that loses every spin from the start stops there: with 40.00 "
                "EUR, the stake of 100.00 EUR would take it below the floor of 40.00 EUR; it has lost 60.00 EUR.",
                "The most a run can lose is 60.00 EUR: it stops at level 3 with 40.00 EUR left, the floor.",
            ],
        ),
    ],
    ids=["the-limit-after-a-win", "the-limit-first", "no-limit"],
)
def test_each_stop_is_one_sentence_and_the_largest_loss_another(setting, notes):
    assert meaning.ladder(*setting, "EUR")[2][:-1] == notes
