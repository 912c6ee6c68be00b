"""What exact_chance and run_odds accept and refuse, and the shape of run_odds' result."""

import math
import types
from decimal import Decimal
from fractions import Fraction

import Belvane
import belvane_odds
import pytest

CALLS = [belvane_odds.exact_chance, belvane_odds.run_odds]
SETTING = (1, 100, 5, 100)
NAMES = ("base_unit", "initial_balance", "goal", "max_loss")


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("position", range(4), ids=NAMES)
@pytest.mark.parametrize("value", ["1", None, 1j, Decimal(1), [1]], ids=repr)
def test_an_amount_that_is_not_a_real_number_is_a_type_error(call, position, value):
    args = list(SETTING)
    args[position] = value
    with pytest.raises(TypeError, match=f"argument '{NAMES[position]}' must be a real number"):
        call(*args)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("base_unit", [0, 0.0, -0.0, -1, -0.01, math.nan, -math.inf])
def test_a_base_unit_not_above_0_is_a_value_error(call, base_unit):
    with pytest.raises(ValueError, match="base_unit must be greater than 0"):
        call(base_unit, 100, 5, 100)


@pytest.mark.parametrize("base_unit", [0, -1, math.nan, "1", None, 1j], ids=repr)
def test_base_units_refused_as_by_belvane_simulator(base_unit):
    with pytest.raises(Exception) as by_simulator:
        Belvane.Belvane_Simulator(base_unit, 100, 5, 100)
    with pytest.raises(by_simulator.type):
        belvane_odds.exact_chance(base_unit, 100, 5, 100)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize(
    "p, error", [(-0.1, ValueError), (1.5, ValueError), (math.nan, ValueError), ("0.5", TypeError), (None, TypeError)]
)
def test_a_hit_probability_outside_0_to_1_is_refused(call, p, error):
    with pytest.raises(error, match="hit_probability"):
        call(*SETTING, hit_probability=p)


def test_arguments_by_position_or_name_and_hit_probability_by_name_only():
    expected = belvane_odds.exact_chance(*SETTING)
    assert belvane_odds.exact_chance(max_loss=100, goal=5, initial_balance=100, base_unit=1) == expected
    assert belvane_odds.exact_chance(1, 100, 5, 100, hit_probability=30 / 37) == expected
    with pytest.raises(TypeError):
        belvane_odds.exact_chance(1, 100, 5, 100, 30 / 37)
    with pytest.raises(TypeError):
        belvane_odds.exact_chance(1, 100, 5)
    with pytest.raises(TypeError):
        belvane_odds.run_odds(1, 100, 5, 100, probability=0.5)


@pytest.mark.slow
def test_a_setting_beyond_the_state_limit_is_a_value_error_naming_it():
    before = belvane_odds.run_odds(*SETTING)
    assert belvane_odds.MAX_STATES == 2_000_000_000
    with pytest.raises(
        belvane_odds.TooLarge, match=r"more than MAX_STATES = 2000000000 run states; it has \d+ on the lattice"
    ) as refused:
        belvane_odds.exact_chance(0.01, 50000, 50000, 50000)
    assert isinstance(refused.value, ValueError)
    assert (refused.value.unit, refused.value.limit) == ("states", belvane_odds.MAX_STATES)
    assert refused.value.needed > belvane_odds.MAX_STATES
    # The state-by-state solver, for numbers that the lattice does not take, keeps fewer.
    with pytest.raises(
        belvane_odds.TooLarge, match=r"more than 2000000 run states, the most that the state-by-state solver keeps"
    ) as refused:
        belvane_odds.exact_chance(Fraction(1, 100), 1000, 10, 500)
    assert (refused.value.needed, refused.value.limit, refused.value.solver) == (None, 2_000_000, "walk")
    # The limit leaves nothing behind: the next call works as before.
    assert belvane_odds.run_odds(*SETTING) == before
    assert belvane_odds._walk_run_odds(*SETTING).states == 55


def test_a_run_that_never_ends_is_a_value_error():
    # A stake of 0.01 pays round(0.012, 2) == 0.01 back: with every spin a hit, nothing moves.
    with pytest.raises(ValueError, match="never ends"):
        belvane_odds.exact_chance(0.001, 1, 0.05, 0.5, hit_probability=1.0)


class Wobble(float):
    """A float whose sums send a hit at level 2 from 90 to 91 and from 91 back to 90."""

    def __round__(self, ndigits=None):
        return Wobble(round(float(self), ndigits))

    def __sub__(self, other):
        return Wobble(float(self) - other)

    def __add__(self, other):
        total = float(self) + other
        return Wobble({96.0: 91.0, 97.0: 90.0}.get(total, total))


def test_a_number_type_that_lets_the_run_come_back_is_a_value_error():
    with pytest.raises(ValueError, match="return to an earlier state"):
        belvane_odds.exact_chance(1, Wobble(100), 50, 100)


def test_run_odds_gives_a_named_tuple():
    odds = belvane_odds.run_odds(*SETTING)
    assert isinstance(odds, belvane_odds.Odds) and isinstance(odds, tuple)
    chance, balance, miss_balance, spins, states = odds
    assert odds._fields == ("chance", "expected_balance", "expected_balance_if_missed", "expected_spins", "states")
    assert odds._asdict() == dict(zip(odds._fields, odds))
    assert (chance, balance, miss_balance, spins, states) == (
        odds.chance,
        odds.expected_balance,
        odds.expected_balance_if_missed,
        odds.expected_spins,
        odds.states,
    )
    assert type(states) is int and all(type(x) is float for x in odds[:4])
    assert repr(odds) == (
        f"Odds(chance={chance!r}, expected_balance={balance!r}, "
        f"expected_balance_if_missed={miss_balance!r}, expected_spins={spins!r}, states={states!r})"
    )
    assert belvane_odds.Odds.__module__ == "belvane_odds"
    assert odds._replace(states=0) == (chance, balance, miss_balance, spins, 0)


@pytest.mark.parametrize(
    "setting, expected",
    [
        ((1, 100, 0, 100), (1.0, 100.0, math.nan, 0.0, 1)),
        ((1, 100, 5, 9), (0.0, 100.0, 100.0, 0.0, 1)),
        ((1, 100.004, 5, 9), (0.0, 100.0, 100.0, 0.0, 1)),
    ],
)
def test_a_run_decided_before_its_first_spin(setting, expected):
    assert tuple(belvane_odds.run_odds(*setting)) == pytest.approx(expected, nan_ok=True)


def no_spin():
    raise AssertionError("this run plays no spin")


# Amounts that floats cannot hold, in runs decided before their first spin. The odds compute
# what a run computes and nothing else (no payout before a hit, no float of a final balance for
# the chance alone), so they answer where Belvane_Simulator answers. run_odds' expected balance
# is then what the interpreter gives for probability * balance.
BEYOND_FLOATS = {
    "first stake of 10**401": ((10**400, 100, 5, 30), "no", (0.0, 100.0, 100.0, 0.0, 1)),
    "first stake beyond the floats": ((2**1100, 100, 5, 30), "no", (0.0, 100.0, 100.0, 0.0, 1)),
    "balance beyond the floats, stake above the loss limit": ((1, 10**400, 5, 9), "no", OverflowError),
    "balance beyond the floats, goal 0": ((1, 2**1024, 0, 9), "yes", OverflowError),
}


@pytest.mark.parametrize("setting, simulated, odds", BEYOND_FLOATS.values(), ids=BEYOND_FLOATS.keys())
def test_amounts_beyond_the_floats_answer_as_the_simulator(setting, simulated, odds, monkeypatch):
    monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=no_spin))
    assert Belvane.Belvane_Simulator(*setting) == simulated
    assert belvane_odds.exact_chance(*setting) == (1.0 if simulated == "yes" else 0.0)
    if odds is OverflowError:
        with pytest.raises(OverflowError, match="int too large to convert to float"):
            belvane_odds.run_odds(*setting)
    else:
        assert tuple(belvane_odds.run_odds(*setting)) == odds


# A payout of 12 * 10 * 2**1100 / 10 is beyond the floats: a run raises at its first hit, and
# only there.
@pytest.mark.parametrize(
    "number, hit_probability, outcome",
    [
        (10, 30 / 37, OverflowError),
        (0, 0.0, "no"),
    ],
    ids=["hits", "no hit"],
)
def test_a_payout_beyond_the_floats_raises_where_the_simulator_does(number, hit_probability, outcome, monkeypatch):
    setting = (2**1100, 10**400, 5, 10**400)
    monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=lambda: number))
    if outcome is OverflowError:
        with pytest.raises(OverflowError) as by_simulator:
            Belvane.Belvane_Simulator(*setting)
        with pytest.raises(OverflowError, match=str(by_simulator.value)):
            belvane_odds.exact_chance(*setting, hit_probability=hit_probability)
    else:
        assert Belvane.Belvane_Simulator(*setting) == outcome
        assert belvane_odds.exact_chance(*setting, hit_probability=hit_probability) == 0.0
