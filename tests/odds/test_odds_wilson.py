"""The Wilson score interval: published values, the formula, and the inputs it refuses."""

import math
from statistics import NormalDist

import numpy as np
import pytest
from belvane_odds import wilson_interval
from hypothesis import given, settings
from hypothesis import strategies as st

Z95 = NormalDist().inv_cdf(0.975)


HALF_WIDTH = Z95 * math.sqrt(10000 + Z95**2) / (2 * (10000 + Z95**2))


# At no successes and at all of them one bound is the rate and the other has a closed form; at
# half of them the interval is centred on one half. Tables give them to four places.
@pytest.mark.parametrize(
    "successes, trials, exact, in_tables",
    [
        (0, 10, (0.0, Z95**2 / (10 + Z95**2)), (0.0, 0.2775)),
        (10, 10, (10 / (10 + Z95**2), 1.0), (0.7225, 1.0)),
        (5000, 10000, (0.5 - HALF_WIDTH, 0.5 + HALF_WIDTH), (0.4902, 0.5098)),
    ],
)
def test_known_values_at_95_percent(successes, trials, exact, in_tables):
    interval = wilson_interval(successes, trials)
    assert interval == pytest.approx(exact, rel=1e-13)
    assert tuple(round(x, 4) for x in interval) == in_tables


def wilson(successes, trials, confidence):
    z = NormalDist().inv_cdf((1 + confidence) / 2)
    rate = successes / trials
    centre = (rate + z * z / (2 * trials)) / (1 + z * z / trials)
    half = z / (1 + z * z / trials) * math.sqrt(rate * (1 - rate) / trials + z * z / (4 * trials**2))
    return max(0.0, centre - half), min(1.0, centre + half)


@pytest.mark.parametrize("successes, trials", [(0, 1), (1, 1), (3, 7), (9033, 10000), (1, 10**9)])
@pytest.mark.parametrize("confidence", [0.5, 0.9, 0.95, 0.999, 1 - 1e-12])
def test_the_formula_with_the_normal_quantile(successes, trials, confidence):
    low, high = wilson_interval(successes, trials, confidence)
    assert (low, high) == pytest.approx(wilson(successes, trials, confidence), rel=1e-12, abs=1e-15)
    assert 0.0 <= low <= successes / trials <= high <= 1.0
    # The interval of the failures mirrors that of the successes.
    mirror_low, mirror_high = wilson_interval(trials - successes, trials, confidence)
    assert (1 - mirror_high, 1 - mirror_low) == pytest.approx((low, high), abs=1e-12)


def test_bounds_are_exact_at_no_and_all_successes():
    assert wilson_interval(0, 37)[0] == 0.0
    assert wilson_interval(37, 37)[1] == 1.0


def exactly(value, expected):
    return value == expected and math.copysign(1.0, value) == 1.0


@settings(max_examples=500, deadline=None, derandomize=True, database=None)
@given(
    trials=st.one_of(st.integers(1, 10**6), st.integers(1, 2**53)),
    confidence=st.one_of(st.just(0.95), st.floats(1e-9, 1 - 1e-12)),
)
def test_no_successes_give_exactly_0_and_all_of_them_exactly_1_at_every_size(trials, confidence):
    # The formula's own rounding would leave a few ulps, or a negative zero, at either end.
    low, high = wilson_interval(0, trials, confidence)
    assert exactly(low, 0.0) and low <= high <= 1.0
    low, high = wilson_interval(trials, trials, confidence)
    assert exactly(high, 1.0) and 0.0 <= low <= high


def test_counts_may_be_any_integers_by_position_or_name():
    assert wilson_interval(np.int64(3), trials=7, confidence=0.9) == wilson_interval(3, 7, 0.9)
    assert isinstance(wilson_interval(3, 7), tuple)


@pytest.mark.parametrize(
    "args, error",
    [
        ((0.5, 10), TypeError),
        ((5, 10.0), TypeError),
        ((True, 10), TypeError),
        (("5", 10), TypeError),
        ((5, 10, "high"), TypeError),
        ((5, 0), ValueError),
        ((0, -3), ValueError),
        ((-1, 10), ValueError),
        ((11, 10), ValueError),
        ((2**53 + 1, 2**53), ValueError),
        ((5, 10, 0.0), ValueError),
        ((5, 10, 1.0), ValueError),
        ((5, 10, 95), ValueError),
        ((5, 10, math.nan), ValueError),
    ],
)
def test_refused_inputs(args, error):
    with pytest.raises(error):
        wilson_interval(*args)
