"""What live_odds and best_live_base_unit accept and refuse, the progression as text or as a
list, the shape of the result, and the choice among base units."""

import math
import types
from decimal import Decimal
from fractions import Fraction

import Belvane
import belvane_odds
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

SETTING = (1, 100, 5, 30, [2, 3], 500)
NAMES = ("base_unit", "initial_balance", "goal", "max_loss", "progression", "table_limit")


def live(**changes):
    args = dict(zip(NAMES, SETTING))
    args.update(changes)
    return belvane_odds.live_odds(*args.values())


@pytest.mark.parametrize("name", ["base_unit", "initial_balance", "goal", "max_loss", "table_limit"])
@pytest.mark.parametrize("value", ["1", None, 1j, Decimal(1), [1]], ids=repr)
def test_an_amount_that_is_not_a_real_number_is_a_type_error(name, value):
    with pytest.raises(TypeError, match=f"live_odds\\(\\) argument '{name}' must be a real number"):
        live(**{name: value})


@pytest.mark.parametrize("base_unit", [0, 0.0, -0.0, -1, -0.01, math.nan, -math.inf])
def test_a_base_unit_not_above_0_is_a_value_error(base_unit):
    with pytest.raises(ValueError, match="live_odds\\(\\): base_unit must be greater than 0"):
        live(base_unit=base_unit)


@pytest.mark.parametrize(
    "progression, error, message",
    [
        ([2, 0], ValueError, r"progression\[1\] must be greater than 0, not 0"),
        ([-1], ValueError, r"progression\[0\] must be greater than 0, not -1"),
        ((2, math.nan), ValueError, r"progression\[1\] must be greater than 0, not nan"),
        ([2, "3"], TypeError, r"'progression' must hold real numbers, but progression\[1\] is str"),
        ([None], TypeError, r"'progression' must hold real numbers, but progression\[0\] is NoneType"),
        ([2, 1j], TypeError, r"progression\[1\] is complex"),
        ("2,x", ValueError, r"progression '2,x' is not whole numbers separated by commas: 'x' is not a whole number"),
        ("2,2.5", ValueError, r"'2.5' is not a whole number"),
        ("2, 0", ValueError, r"progression\[1\] must be greater than 0, not 0"),
        ("-3", ValueError, r"progression\[0\] must be greater than 0, not -3"),
        (3, TypeError, r"'progression' must be a list of multipliers or text such as '2,2,3', not int"),
        (b"2,3", TypeError, r"not bytes"),
        ({2: 3}, TypeError, r"not dict"),
    ],
    ids=repr,
)
def test_a_progression_that_could_not_end_or_cannot_be_read_is_refused(progression, error, message):
    with pytest.raises(error, match=message):
        live(progression=progression)


@pytest.mark.parametrize(
    "p, error", [(-0.1, ValueError), (1.5, ValueError), (math.nan, ValueError), ("0.5", TypeError), (None, TypeError)]
)
def test_a_hit_probability_outside_0_to_1_is_refused(p, error):
    with pytest.raises(error, match="hit_probability"):
        belvane_odds.live_odds(*SETTING, hit_probability=p)


@pytest.mark.slow
def test_a_setting_beyond_the_state_limit_is_a_value_error_naming_it():
    with pytest.raises(ValueError, match=r"more than MAX_STATES = 2000000000 run states"):
        belvane_odds.live_odds(0.01, 50000, 50000, 50000, "2", 5000)
    with pytest.raises(
        ValueError, match=r"more than 2000000 run states, the most that the state-by-state solver keeps"
    ):
        belvane_odds.live_odds(Fraction(1, 100), 1000, 10, 500, "2", 100)
    assert belvane_odds._walk_live_odds(*SETTING).states == 12


@pytest.mark.parametrize("base_unit", [1, Fraction(1)], ids=["machine numbers", "objects"])
def test_a_run_past_the_end_of_its_progression_raises_index_error_as_the_run_does(base_unit, host, monkeypatch):
    # No stake crosses a loss limit or a table limit of inf within the levels of the progression
    # and its 1000 appended entries, 1001 of them: the 1002nd loss in a row looks for a
    # multiplier past the last.
    setting = (base_unit, 100, 5, math.inf, [2], math.inf)
    with pytest.raises(
        IndexError,
        match=r"^list index out of range: the progression and its 1000 appended entries "
        r"\(1001 levels\) ran out, as neither the loss limit nor the table limit "
        r"stopped the run$",
    ):
        belvane_odds.live_odds(*setting)
    results = iter([0] * 14 + [0] * 1002)
    host.script(
        "Spinwright",
        is_light=False,
        can_I_bet=True,
        bet_time_closed=True,
        result_check=lambda *args: next(results),
        max_bets=(0.1, 1, math.inf),
        optimize_bet_placement="Old way",
        find_best_combination={1: 1},
    )
    monkeypatch.setattr(Belvane, "time", types.SimpleNamespace(time=lambda: 0.0, sleep=lambda seconds: None))
    with pytest.raises(IndexError, match="list index out of range"):
        Belvane.Belvane_Strategy("C", "T", "EUR", *setting[:4], [2], "to", 2, False)
    assert next(results, None) is None


@pytest.mark.parametrize("text", ["2,4,6", " 2 , 4,,6 ,", "", " , ,", "007, 3", "2"])
def test_text_is_read_as_process_data_reads_it(text):
    parsed = Belvane.process_data({"Belvane_progs": text})
    assert live(progression=text) == live(progression=parsed) == live(progression=tuple(parsed))


def test_arguments_by_position_or_name_and_hit_probability_by_name_only():
    expected = belvane_odds.live_odds(*SETTING)
    assert belvane_odds.live_odds(**dict(zip(NAMES, SETTING))) == expected
    assert belvane_odds.live_odds(*SETTING, hit_probability=30 / 37) == expected
    with pytest.raises(TypeError):
        belvane_odds.live_odds(*SETTING, 30 / 37)
    with pytest.raises(TypeError):
        belvane_odds.live_odds(*SETTING[:5])


def test_live_odds_gives_a_named_tuple():
    odds = live()
    assert isinstance(odds, belvane_odds.LiveOdds) and isinstance(odds, tuple)
    assert odds._fields == (
        "won",
        "lost",
        "table_limit",
        "tied",
        "expected_balance",
        "expected_spins",
        "states",
        "expected_balance_if_won",
        "expected_balance_if_lost",
        "expected_balance_if_table_limit",
        "expected_balance_if_tied",
    )
    assert odds._asdict() == dict(zip(odds._fields, odds))
    assert type(odds.states) is int and all(type(x) is float for x in odds[:6] + odds[7:])
    assert repr(odds) == "LiveOdds(" + ", ".join(f"{k}={v!r}" for k, v in odds._asdict().items()) + ")"
    assert belvane_odds.LiveOdds.__module__ == "belvane_odds"
    assert "Table Limit" in belvane_odds.LiveOdds.table_limit.__doc__
    # The states counted are those that place a stake: a run that ends before its first has none.
    assert "places a stake" in belvane_odds.LiveOdds.states.__doc__
    assert belvane_odds.live_odds(1, 100, 0, 100, [2], 500).states == 0


@pytest.mark.parametrize(
    "setting",
    [
        (1, 10**400, 5, 9, [2], 100),  # the first stake is past the loss limit
        (1, 2**1024, 0, 9, [2], 100),  # the goal is met at once
    ],
    ids=["no spin", "goal 0"],
)
def test_a_final_balance_beyond_the_floats_is_an_overflow_for_the_expected_balance(setting):
    with pytest.raises(OverflowError, match="int too large to convert to float"):
        belvane_odds.live_odds(*setting)


def test_the_search_reads_no_final_balance():
    assert belvane_odds.best_live_base_unit([1], 10**400, 5, 9, [2], 100) == (1, 0.0)


class SubFloat(float):
    pass


class SubInt(int):
    pass


def generic(setting, kind):
    """The same setting as numbers of a subclass, which the machine path does not take."""
    *amounts, progression, table_limit = setting
    return (*map(kind, amounts), [kind(m) for m in progression], kind(table_limit))


# The machine-number path against the generic one, which computes on the objects and must give
# the very same figures.
FAST_AND_GENERIC = {
    "the demo's defaults": ((0.2, 500, 40, 250, [2, 2, 3], 100), SubFloat),
    "ints": ((1, 100, 5, 30, [2, 3], 500), SubInt),
    "ints beyond 2**53": ((2**60, 2**70, 5 * 2**60, 100 * 2**60, [2, 3], 2**80), SubInt),
    "a table limit in the way": ((0.3, 77.77, 6.6, 33.3, [4], 2), SubFloat),
    "rounding ties": ((0.125, 2.675, 1.005, 2.5, [3], 100), SubFloat),
    "float multipliers": ((0.35, 100.005, 5.5, 40, [1.5, 2.25], 30), SubFloat),
    "ints above a float multiplier": ((0.35, 100.005, 5.5, 40, [1.5, 3, 2.25, 2, 3], 30), SubFloat),
    "a float multiplier above ints": ((0.35, 100.005, 5.5, 40, [2, 3, 1.25], 30), SubFloat),
    "an int product past what doubles hold": ((1, 10**12, 5, 10**12, [3**20, 3**20], 10**10), SubInt),
    # 5 * (1.7 * 2.3 * 1.1) rounds to 21.51, 5 * (1.1 * 2.3 * 1.7) to 21.5.
    "multipliers whose order moves a stake": ((0.5, 100, 5, 60, [1.1, 2.3, 1.7], 30), SubFloat),
}


@pytest.mark.parametrize("setting, kind", FAST_AND_GENERIC.values(), ids=FAST_AND_GENERIC.keys())
def test_fast_path_equals_generic_path(setting, kind):
    assert tuple(belvane_odds.live_odds(*generic(setting, kind))) == tuple(belvane_odds._walk_live_odds(*setting))


@settings(max_examples=200, deadline=None)
@given(
    base_unit=st.floats(0.001, 20),
    initial_balance=st.floats(-10, 1e15),
    goal_units=st.floats(-1, 10),
    loss_units=st.floats(-1, 60),
    # Multipliers with decimals, whose product in another order rounds to another stake.
    progression=st.lists(
        st.one_of(st.integers(1, 6), st.floats(0.5, 6), st.sampled_from([1.1, 1.7, 2.3, 0.7])), max_size=3
    ),
    limit_units=st.floats(0, 40),
)
@example(base_unit=0.5, initial_balance=100, goal_units=10, loss_units=120, progression=[1.1, 2.3, 1.7], limit_units=60)
@example(base_unit=0.001, initial_balance=1.0, goal_units=10, loss_units=500, progression=[3], limit_units=1e6)
@example(base_unit=1, initial_balance=8796093022207.995, goal_units=4, loss_units=40, progression=[], limit_units=9)
def test_fast_path_equals_generic_path_on_any_floats(
    base_unit, initial_balance, goal_units, loss_units, progression, limit_units
):
    setting = (
        base_unit,
        initial_balance,
        goal_units * base_unit,
        loss_units * base_unit,
        progression,
        limit_units * base_unit,
    )
    try:
        fast = belvane_odds._walk_live_odds(*setting)
    except ValueError as e:
        assert "the most that the state-by-state solver keeps" in str(e)
        return
    assert tuple(belvane_odds.live_odds(*generic(setting, SubFloat))) == pytest.approx(
        tuple(fast), rel=0, abs=0, nan_ok=True
    )


CANDIDATES = [0.1, 0.2, 0.5, 1, 2, 5]
LIVE_SETTING = (500, 40, 250, "2,2,3", 100)


def test_the_best_base_unit_is_the_one_likeliest_to_win():
    won = [belvane_odds.live_odds(b, *LIVE_SETTING).won for b in CANDIDATES]
    best = max(won)
    assert belvane_odds.best_live_base_unit(CANDIDATES, *LIVE_SETTING) == (CANDIDATES[won.index(best)], best)
    assert belvane_odds.best_live_base_unit(iter(reversed(CANDIDATES)), *LIVE_SETTING) == (
        CANDIDATES[won.index(best)],
        best,
    )


def test_a_tie_goes_to_the_first_candidate():
    first, second = 0.5, float.fromhex((0.5).hex())
    assert first is not second
    chosen, _ = belvane_odds.best_live_base_unit([0.2, first, second], *LIVE_SETTING)
    assert chosen is first


@pytest.mark.parametrize(
    "candidates, setting, expected",
    [
        # A candidate above the goal, the balance or the loss limit scores 0.0 and still takes part.
        ([50, 60], (100, 10, 30, [2], 500), (50, 0.0)),
        ([6, 1], (5, 100, 100, [2], 500), (1, belvane_odds.live_odds(1, 5, 100, 100, [2], 500).won)),
        # Equal to the goal, the balance or the loss limit is admissible.
        ([5], (100, 5, 30, [2], 500), (5, belvane_odds.live_odds(5, 100, 5, 30, [2], 500).won)),
        # A first stake past the loss limit: no run wins, the first candidate is chosen with 0.0.
        ([1, 2], (100, 5, 5, [2], 500), (1, 0.0)),
        # A candidate that is not admissible is never run, so whether a run could end with it does
        # not matter.
        ([0, 1], (100, -1, 30, [2], 100), (0, 0.0)),
        ([math.nan, 1], (100, 5, 30, [2], 500), (1, belvane_odds.live_odds(1, 100, 5, 30, [2], 500).won)),
    ],
    ids=[
        "above the goal",
        "above the balance",
        "equal to the goal",
        "no run wins",
        "0 above the goal",
        "nan, never admissible",
    ],
)
def test_the_hosts_admissibility_rule(candidates, setting, expected):
    assert belvane_odds.best_live_base_unit(candidates, *setting) == expected


@pytest.mark.parametrize(
    "candidates, error, message",
    [
        ([], ValueError, "candidates is empty"),
        (5, TypeError, "'candidates' must be iterable, not int"),
        ([1, 0], ValueError, r"^best_live_base_unit\(\): candidates\[1\] must be greater than 0, not 0$"),
        ([1, -0.5], ValueError, r"candidates\[1\] must be greater than 0, not -0.5"),
        ([1, "2"], TypeError, r"argument 'candidates' must hold real numbers, but candidates\[1\] is str"),
        ([60, 1j], TypeError, r"but candidates\[1\] is complex"),
    ],
)
def test_candidates_that_cannot_be_scored_are_refused(candidates, error, message):
    with pytest.raises(error, match=message):
        belvane_odds.best_live_base_unit(candidates, *LIVE_SETTING)


def test_fractions_are_solved_on_the_objects():
    odds = belvane_odds.live_odds(Fraction(1, 5), 500, 40, 250, "2,2,3", 100)
    assert odds.won == pytest.approx(belvane_odds.live_odds(0.2, 500, 40, 250, "2,2,3", 100).won, abs=1e-3)
