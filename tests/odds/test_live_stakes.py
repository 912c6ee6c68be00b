"""live_stakes: the stakes of the live run's levels, against the stakes Belvane_Strategy itself
asks the table for when every spin loses, and its refusals, which are live_odds'."""

import math
import types
from fractions import Fraction

import Belvane
import belvane_odds
import live_reference
import pytest


def losing_run(host, monkeypatch, base_unit, progression, initial_balance, max_loss):
    """The stakes a live run places while every spin loses, and the error it ends with, if any."""
    results = iter([0] * 14 + [0] * 1100)
    host.script(
        "Spinwright",
        is_light=False,
        can_I_bet=True,
        bet_time_closed=True,
        result_check=lambda *args: next(results),
        max_bets=(0.01, 1, math.inf),
        optimize_bet_placement="Old way",
        find_best_combination={1: 1},
    )
    monkeypatch.setattr(Belvane, "time", types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None))
    error = None
    try:
        Belvane.Belvane_Strategy(
            "C", "T", "EUR", base_unit, initial_balance, 10, max_loss, list(progression), "to", 2, False
        )
    except IndexError as e:
        error = e
    stakes = [args[4] for module, name, args, _ in host.calls if name == "optimize_bet_placement"]
    return stakes, error


@pytest.mark.parametrize(
    "base_unit, progression, initial_balance, max_loss",
    [
        (0.2, [2, 2, 3], 500, 250),
        (1, [2, 3], 10**6, 10**6),  # ints stay ints
        (0.05, [1.5, 2.5, 0.7], 1000, 990),  # float multipliers, one below 1
        (0.07, [3, 3, 3, 3, 3], 10**5, 10**5),
        (Fraction(1, 3), [Fraction(3, 2), 2], 500, 400),  # round of a Fraction keeps a Fraction
    ],
    ids=["floats", "ints", "float-multipliers", "roundings", "fractions"],
)
def test_the_stakes_are_those_the_live_run_places_level_by_level(
    host, monkeypatch, base_unit, progression, initial_balance, max_loss
):
    placed, error = losing_run(host, monkeypatch, base_unit, progression, initial_balance, max_loss)
    assert error is None and len(placed) > 3
    stakes = belvane_odds.live_stakes(base_unit, progression, len(placed))
    assert stakes == placed
    assert [type(s) for s in stakes] == [type(s) for s in placed]
    # The Python reference of the rule, which other tests hold the demo to, stakes alike.
    prog = live_reference.multipliers(progression)
    assert [live_reference.level_stake(base_unit, prog, counter) for counter in range(-1, len(placed) - 1)] == placed
    # The stake that stopped the run at the floor is the next level's.
    following = belvane_odds.live_stakes(base_unit, progression, len(placed) + 1)[-1]
    assert placed[-1] <= following and initial_balance - sum(placed) - following < initial_balance - max_loss


def test_the_appended_levels_are_the_runs_down_to_where_the_progression_runs_out(host, monkeypatch):
    placed, error = losing_run(host, monkeypatch, 1, [3], 100, math.inf)
    assert "list index out of range" in str(error)
    assert len(placed) == 1002
    assert belvane_odds.live_stakes(1, [3], 1002) == placed == [10, 30] + [30 * 2**k for k in range(1, 1001)]
    with pytest.raises(IndexError) as past:
        belvane_odds.live_stakes(1, [3], 1003)
    with pytest.raises(IndexError) as odds_past:
        belvane_odds.live_odds(1, 100, 5, math.inf, [3], math.inf)
    assert str(past.value) == str(odds_past.value)


@pytest.mark.parametrize("text", ["2,2,3", " 2 , 2,,3 ,"])
def test_text_is_read_as_live_odds_reads_it(text):
    assert (
        belvane_odds.live_stakes(0.2, text, 6)
        == belvane_odds.live_stakes(0.2, (2, 2, 3), 6)
        == [2.0, 4.0, 8.0, 24.0, 48.0, 96.0]
    )
    assert belvane_odds.live_stakes(base_unit=0.2, progression="", levels=0) == []


@pytest.mark.parametrize(
    "base_unit, progression",
    [
        ("1", [2]),
        (None, [2]),
        (0, [2]),
        (-0.5, [2]),
        (math.nan, [2]),
        (1, [2, 0]),
        (1, [2, "3"]),
        (1, "2,x"),
        (1, "2,2.5"),
        (1, 3),
        (1, b"2,3"),
    ],
    ids=repr,
)
def test_refusals_are_those_of_live_odds(base_unit, progression):
    with pytest.raises((TypeError, ValueError)) as odds_refused:
        belvane_odds.live_odds(base_unit, 100, 5, 30, progression, 500)
    with pytest.raises(odds_refused.type) as refused:
        belvane_odds.live_stakes(base_unit, progression, 3)
    assert str(refused.value) == str(odds_refused.value).replace("live_odds()", "live_stakes()")


@pytest.mark.parametrize(
    "levels, error, message",
    [
        (-1, ValueError, r"^live_stakes\(\): levels must be 0 or more, not -1$"),
        (-(10**30), ValueError, "levels must be 0 or more"),
        (2.0, TypeError, r"^live_stakes\(\) argument 'levels' must be an integer, not float$"),
        (True, TypeError, "not bool"),
        ("3", TypeError, "not str"),
        (10**30, IndexError, "the progression and its 1000 appended entries"),
    ],
    ids=repr,
)
def test_a_level_count_that_is_no_count_is_refused(levels, error, message):
    with pytest.raises(error, match=message):
        belvane_odds.live_stakes(1, [2], levels)


def test_arguments_by_position_or_name_all_required():
    assert belvane_odds.live_stakes(1, [2], 2) == belvane_odds.live_stakes(levels=2, progression=[2], base_unit=1)
    with pytest.raises(TypeError):
        belvane_odds.live_stakes(1, [2])
