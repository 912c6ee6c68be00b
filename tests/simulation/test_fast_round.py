"""The module's own round(x, 2) for floats against the built-in.

find_bet_amount at level 2 with prog 0.1 computes round(((10 * 0.1) * x) * 2 ** 0, 2), and
10 * 0.1 == 1.0 exactly, so it returns the module's rounding of x itself: its machine fast path
while the global round is the built-in.
"""

import math

import Belvane
from hypothesis import example, given, settings
from hypothesis import strategies as st


def module_round(x):
    return Belvane.find_bet_amount(2, 0.1, x, "Agressive", 0, 0)


def same(a, b):
    """Equal as values and types, telling -0.0 from 0.0 and nan from everything but nan."""
    return type(a) is type(b) and repr(a) == repr(b)


def test_the_construction_is_exact():
    assert 10 * 0.1 == 1.0
    assert same(module_round(2.5), 2.5)


TIES_AND_EDGES = [
    0.125,
    0.375,
    2.675,
    1.005,
    0.005,
    0.015,
    0.045,
    1.115,
    8.345,
    100.125,
    1e-3,
    0.00099999,
    0.0049999999999999999,
    0.004999999999999,
    0.005000000000000001,
    5e-324,
    2.2250738585072014e-308,
    1e13 - 0.005,
    9999999999999.994,
    9999999999999.996,
    1e13,
    1e13 + 0.005,
    4503599627370495.5,
    2.0**52,
    2.0**53,
    1e15,
    1e22,
    1e300,
    1.7976931348623157e308,
    0.0,
    math.inf,
    math.nan,
    0.285,
    1.455,
    5.015,
    10.005,
    99.995,
    # Where the machine form ends (x * 100 reaches 2**51) and the built-in itself takes over.
    2**51 / 100,
    2**51 / 100 - 0.005,
    2**51 / 100 - 0.015,
    2.0**52 - 0.5,
    2.0**52 - 1.5,
    2.0**52 + 2,
]


@given(st.floats(allow_nan=True, allow_infinity=True))
@settings(max_examples=3000)
def test_any_float(x):
    assert same(module_round(x), round(x, 2)), x


@given(st.sampled_from(TIES_AND_EDGES), st.booleans(), st.integers(-3, 3))
@settings(max_examples=2000)
def test_ties_edges_and_their_neighbours(x, negative, steps):
    x = -x if negative else x
    for _ in range(abs(steps)):
        x = math.nextafter(x, math.inf if steps > 0 else -math.inf)
    assert same(module_round(x), round(x, 2)), x


@given(st.integers(-(10**15), 10**15), st.sampled_from([1, 10, 100, 1000, 10**4, 10**6]))
@settings(max_examples=3000)
@example(2675, 1000)
@example(-125, 1000)
def test_decimal_looking_amounts(numerator, scale):
    # Amounts as they are typed (2.675, 0.125, 99.995): halves at the third decimal are where
    # a rounding of the float's decimal text instead of its exact value goes wrong.
    x = numerator / scale + 0.0
    assert same(module_round(x), round(x, 2)), x
    half = (numerator + 0.5) / 100
    assert same(module_round(half), round(half, 2)), half


@given(st.integers(-(2**60), 2**60))
def test_integers_are_returned_unchanged(n):
    # At level 1 the stake is round(10 * base_unit, 2): an int stays the same int.
    assert same(Belvane.find_bet_amount(1, 3, n, "Agressive", 0, 0), 10 * n)
