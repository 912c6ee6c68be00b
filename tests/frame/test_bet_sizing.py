"""find_bet_amount: the stake of a progression level in both staking modes."""

import math

import Belvane
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from run_reference import find_bet_amount as reference


def same(a, b):
    return type(a) is type(b) and (a == b or (a != a and b != b))


@pytest.mark.parametrize(
    "level, stakes",
    [
        (1, (10, 5.0, 0.5)),
        (2, (30, 15.0, 1.0)),
        (3, (60, 30.0, 2.0)),
        (4, (120, 60.0, 4.0)),
        (5, (240, 120.0, 8.0)),
        (6, (480, 240.0, 16.0)),
    ],
)
def test_aggressive_stakes_by_level(level, stakes):
    got = (
        Belvane.find_bet_amount(level, 3, 1, "Agressive", 0, 0),
        Belvane.find_bet_amount(level, 3, 0.5, "Agressive", 0, 0),
        Belvane.find_bet_amount(level, 2, 0.05, "Agressive", 0, 0),
    )
    assert all(same(g, s) for g, s in zip(got, stakes)), got


@pytest.mark.parametrize(
    "level, prog, base_unit, balance, reference_balance, expected",
    [
        (3, 3, 1, 75, 100, 60),  # deficit over the cap: the aggressive stake
        (3, 3, 1, 87.99, 100, 60),
        (3, 3, 1, 88, 100, 60.0),  # deficit equal to the cap: half the deficit per street
        (3, 3, 1, 95, 100, 25.0),
        (3, 3, 0.05, 99.67, 100, 1.7),  # grid of hundredths below a base unit of 0.1
        (2, 3, 1, 100, 100, 0.0),
        (2, 3, 1, 100.5, 100, -2.0),  # no floor under a negative deficit
        (2, 3, 1, 99.99, 100, 1.0),
        (2, 3, 0.05, 99.99, 100, 0.1),
        (2, 3, 0.1, 99.99, 100, 1.0),  # 0.1 itself takes the grid of tenths
    ],
)
def test_conservative_stakes(level, prog, base_unit, balance, reference_balance, expected):
    got = Belvane.find_bet_amount(level, prog, base_unit, "Conservative", balance, reference_balance)
    assert same(got, expected), got


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1, 3, 1, "anything", None, None), 10),  # level 1 ignores everything else
        ((1.0, 3, 2, "Aggressive", 0, 0), 20),
        ((True, 3, 2, None, 0, 0), 20),
        ((2, 3, 1, "Agressive", 0, 0), 30),  # integers stay integers
        ((0, 3, 1, "Agressive", 0, 0), 7.5),  # a level below 1 is a fraction of level 2
        ((2, 3, 1.005, "Agressive", 0, 0), 30.15),
        ((1, 3, 0.125, "Agressive", 0, 0), 1.25),
        ((2, 3, 10**20, "Agressive", 0, 0), 30 * 10**20),
    ],
)
def test_number_types_follow_the_interpreter(args, expected):
    assert same(Belvane.find_bet_amount(*args), expected)


# A zero stake keeps the sign the interpreter gives it: a negative product rounds to -0.0, and
# round keeps the sign of a zero; the grid's ceil gives an int 0, whose quotient is 0.0.
ZERO_STAKES = {
    "level 1, base unit -0.0": (1, 3, -0.0, "Agressive", 0, 0),
    "level 1, base unit 0.0": (1, 3, 0.0, "Agressive", 0, 0),
    "level 1, a tiny negative stake": (1, 3, -0.0001, "Agressive", 0, 0),
    "level 1, a tiny stake": (1, 3, 0.0001, "Agressive", 0, 0),
    "level 1, an int 0": (1, 3, 0, "Agressive", 0, 0),
    "aggressive, a negative base unit": (2, 3, -1e-5, "Agressive", 0, 0),
    "aggressive, a negative multiplier": (2, -3, 1e-5, "Agressive", 0, 0),
    "aggressive, -0.0 doubled": (3, 3, -0.0, "Agressive", 0, 0),
    "aggressive below level 1": (0, 3, 1e-4, "Agressive", 0, 0),
    "conservative, no deficit": (2, 3, 1, "Conservative", 100, 100),
    "conservative, a deficit of -0.0": (2, 3, 1, "Conservative", 100.001, 100),
    "conservative, hundredths of -0.0": (2, 3, 0.05, "Conservative", 100.004, 100),
    "conservative over a cap of -0.0": (2, 3, -0.0, "Conservative", 99, 100),
    "conservative under a cap of -0.0": (2, 3, -0.0, "Conservative", 100, 100),
}


@pytest.mark.parametrize("args", ZERO_STAKES.values(), ids=ZERO_STAKES.keys())
def test_the_sign_of_a_zero_stake_is_the_interpreters(args):
    got, expected = Belvane.find_bet_amount(*args), reference(*args)
    assert got == 0 and same(got, expected)
    assert math.copysign(1, got) == math.copysign(1, expected)


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((2, 3, 1, "Aggressive", 0, 0), UnboundLocalError, "local variable 'bet_amount' referenced before assignment"),
        ((2, 3, 1, "agressive", 0, 0), UnboundLocalError, "bet_amount"),
        ((2, 3, "1", "Agressive", 0, 0), TypeError, None),
        ((1, 3, "1", "Agressive", 0, 0), TypeError, "__round__"),  # "1" * 10 works, its rounding fails
        ((2, 3, 1, "Conservative", "a", 100), TypeError, None),
        ((2, 3, 1, "Conservative", 10**400, 0), OverflowError, None),
    ],
)
def test_errors_are_the_interpreters(args, error, message):
    with pytest.raises(error, match=message):
        Belvane.find_bet_amount(*args)


amounts = st.one_of(
    st.integers(-(10**6), 10**6),
    st.floats(-1e6, 1e6, allow_nan=False),
    st.decimals("-1000", "1000", places=2).map(float),
)


@pytest.mark.slow
@settings(max_examples=2000, deadline=None)
@given(
    level=st.one_of(st.integers(-3, 40), st.floats(-3, 40, allow_nan=False)),
    prog=amounts,
    base_unit=amounts,
    balance=amounts,
    reference_balance=amounts,
    mode=st.sampled_from(["Agressive", "Conservative"]),
)
def test_the_native_arithmetic_matches_the_interpreters(level, prog, base_unit, balance, reference_balance, mode):
    args = (level, prog, base_unit, mode, balance, reference_balance)
    try:
        expected = reference(*args)
    except Exception as e:  # noqa: BLE001
        with pytest.raises(type(e)):
            Belvane.find_bet_amount(*args)
        return
    assert same(Belvane.find_bet_amount(*args), expected)
