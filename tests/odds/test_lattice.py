"""The lattice solver against the state-by-state walk: where both solve, the same chances to
1e-12 and the same expectations to 1e-9 relative, over settings that stress the lattice's
thresholds (odd cents, table limits, ties, a reset landing exactly on the last balance, a hit
probability of 0 or 1) and over the same settings in amounts 10 and 100 times larger."""

import math

import belvane_odds
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

SIMULATED = {
    "docs/odds.md's": (0.5, 200, 20, 150),
    "odd cents": (0.07, 33.33, 5.55, 20.01),
    "a cent's stake": (0.03, 20, 3, 10),
    "the floor exactly one stake down": (1, 100, 5, 10),
    "a loss limit past the balance": (0.5, 50, 10, 70),
    "ints": (1, 100, 5, 100),
    "int base unit, float balance": (2, 99.99, 10.01, 60),
    "a goal at once": (1, 100, 0, 100),
    "a floor at once": (5, 100, 5, 20),
    "sums of a payout that round up": (0.1, 0.3, 0.9, 0.3),
    "a balance of thirds": (0.33, 10.1, 3.3, 9.9),
}

LIVE = {
    "docs/odds.md's": (0.5, 200, 20, 150, "2,2,3", 20),
    "a table limit in the way": (0.5, 200, 20, 150, [2, 2, 3], 5),
    "odd cents": (0.07, 33.33, 5.55, 20.01, "3", 2),
    "a cent's stake": (0.03, 20, 3, 10, "1,1,2,3,5", 5),
    # A win of 0.2 from 1.0 below the last balance lands on it: the run comes back.
    "wins landing on the last balance": (1, 100, 5, 100, "1,2,3", 500),
    "ties between the stake and the table": (1, 100, 20, 100, "2,2,2,2", 20),
    "ints": (2, 100, 100, 100, [2], 500),
    "a goal at once": (1, 100, 0, 100, [2], 500),
    "an unrounded balance": (0.5, 100.005, 5.5, 40, [3], 30),
    "the balance equal to the loss line": (0.5, 100, 10, 5, [2], 500),
}

PROBABILITIES = [30 / 37, 0.5, 0.0, 1.0]


def scaled(setting, factor, amounts):
    return tuple(x * factor if i < amounts else x for i, x in enumerate(setting))


def same_figures(lattice, walk, chances):
    for i, (a, b) in enumerate(zip(lattice, walk)):
        if i in chances:
            assert a == pytest.approx(b, rel=0, abs=1e-12)
        else:
            assert a == pytest.approx(b, rel=1e-9, abs=1e-9, nan_ok=True)


@pytest.mark.parametrize("factor", [1, 10, 100])
@pytest.mark.parametrize("p", PROBABILITIES, ids=["30/37", "0.5", "0", "1"])
@pytest.mark.parametrize("setting", SIMULATED.values(), ids=SIMULATED.keys())
def test_the_simulated_run_on_the_lattice_is_the_walk(setting, p, factor):
    setting = scaled(setting, factor, 4)
    walk = belvane_odds._walk_run_odds(*setting, hit_probability=p)
    lattice = belvane_odds.run_odds(*setting, hit_probability=p)
    same_figures(lattice[:4], walk[:4], chances={0})
    assert belvane_odds.exact_chance(*setting, hit_probability=p) == pytest.approx(walk.chance, rel=0, abs=1e-12)


@pytest.mark.parametrize("factor", [1, 10, 100])
@pytest.mark.parametrize("p", PROBABILITIES, ids=["30/37", "0.5", "0", "1"])
@pytest.mark.parametrize("setting", LIVE.values(), ids=LIVE.keys())
def test_the_live_run_on_the_lattice_is_the_walk(setting, p, factor):
    setting = scaled(setting, factor, 4)[:5] + (setting[5] * factor,)
    walk = belvane_odds._walk_live_odds(*setting, hit_probability=p)
    lattice = belvane_odds.live_odds(*setting, hit_probability=p)
    same_figures(lattice[:6], walk[:6], chances={0, 1, 2, 3})
    if setting[0] <= min(setting[1:4]):  # a candidate that is run
        best = belvane_odds.best_live_base_unit([setting[0]], *setting[1:], hit_probability=p)
        assert best[1] == pytest.approx(walk.won, rel=0, abs=1e-12)


def test_a_large_setting_solves_alike_and_one_past_the_walk_solves_on_the_lattice():
    setting = (0.5, 5000, 500, 2500, "2,2,2,2", 500)
    same_figures(belvane_odds.live_odds(*setting)[:6], belvane_odds._walk_live_odds(*setting)[:6], chances={0, 1, 2, 3})
    past = (0.1, 5000, 250, 1250, "1,1,2,3,5", 500)
    with pytest.raises(ValueError, match="the most that the state-by-state solver keeps"):
        belvane_odds._walk_live_odds(*past)
    odds = belvane_odds.live_odds(*past)
    assert math.isclose(odds.won + odds.lost + odds.table_limit + odds.tied, 1.0, abs_tol=1e-12)


@settings(max_examples=150, deadline=None)
@given(
    base_cents=st.integers(1, 500),
    balance_cents=st.integers(100, 30000),
    goal_units=st.integers(-1, 12),
    loss_units=st.integers(0, 60),
    progression=st.lists(st.integers(1, 5), max_size=3),
    limit_units=st.integers(0, 40),
)
@example(base_cents=1, balance_cents=100, goal_units=10, loss_units=50, progression=[3], limit_units=30)
def test_any_cents_solve_alike(base_cents, balance_cents, goal_units, loss_units, progression, limit_units):
    base = base_cents / 100
    setting = (base, balance_cents / 100, round(goal_units * base, 2), round(loss_units * base, 2))
    try:
        walk = belvane_odds._walk_run_odds(*setting)
    except ValueError:
        walk = None
    if walk is not None:
        same_figures(belvane_odds.run_odds(*setting)[:4], walk[:4], chances={0})
    live = setting + (progression, limit_units * base)
    try:
        walk = belvane_odds._walk_live_odds(*live)
    except ValueError:
        return
    same_figures(belvane_odds.live_odds(*live)[:6], walk[:6], chances={0, 1, 2, 3})


# Settings large enough for the kernel's levels to end on every kind of piece, its streams to
# slide over many highs and its sums to run long, beside the same settings solved stretch by
# stretch (the kernel's states are fewer).
KERNEL_SIMULATED = [
    (0.01, 200, 50, 200),
    (0.1, 1000, 100, 1000),
    (0.03, 333.33, 55.55, 200.01),
    (0.01, 2000, 100, 2000),
]
KERNEL_LIVE = [
    (0.01, 1000, 25, 1000, "2,2,2,2", 500),
    pytest.param((0.01, 1000, 400, 1000, "2,2,2,2", 500), marks=pytest.mark.slow),
    (0.1, 2000, 500, 1000, "1,2,3", 500),
    (0.05, 1000, 200, 500, "3", 50),
    (0.07, 333.33, 55.55, 200.01, "1,1,2,3,5", 20),
]


@pytest.mark.parametrize("p", PROBABILITIES, ids=["30/37", "0.5", "0", "1"])
@pytest.mark.parametrize("setting", KERNEL_SIMULATED, ids=str)
def test_the_kernel_is_the_stretches_for_the_simulated_run(setting, p):
    kernel = belvane_odds.run_odds(*setting, hit_probability=p)
    stretches = belvane_odds._stretch_run_odds(*setting, hit_probability=p)
    assert kernel.states < stretches.states
    same_figures(kernel[:4], stretches[:4], chances=(0,))
    assert belvane_odds.exact_chance(*setting, hit_probability=p) == kernel.chance


@pytest.mark.parametrize("p", PROBABILITIES, ids=["30/37", "0.5", "0", "1"])
@pytest.mark.parametrize("setting", KERNEL_LIVE, ids=str)
def test_the_kernel_is_the_stretches_for_the_live_run(setting, p):
    kernel = belvane_odds.live_odds(*setting, hit_probability=p)
    stretches = belvane_odds._stretch_live_odds(*setting, hit_probability=p)
    assert kernel.states < stretches.states
    same_figures(kernel[:6], stretches[:6], chances=(0, 1, 2, 3))


# Climbs of many resets that the kernel answers: a rounding of a whole root at each high (the
# expected spins added row by row in doubles drifted by 1e-13 to 2e-12) adds up over them.
KERNEL_LONG_CLIMBS = [
    (belvane_odds._live_odds_by, (0.1, 1000, 500, 250, "3", 500)),
    (belvane_odds._live_odds_by, (0.5, 50000, 25000, 12500, "2,2,2,2", 500)),
    (belvane_odds._live_odds_by, (2, 10000, 10000, 5000, "3", 500)),
    (belvane_odds._run_odds_by, (0.1, 1000, 500, 250)),
    (belvane_odds._run_odds_by, (0.02, 2000, 400, 1000)),
]


@pytest.mark.parametrize("solve, setting", KERNEL_LONG_CLIMBS, ids=[str(s) for _, s in KERNEL_LONG_CLIMBS])
def test_the_kernel_holds_to_its_run_in_long_double(solve, setting):
    kernel, extended = solve("kernel", *setting), solve("extended", *setting)
    chances = range(4) if solve is belvane_odds._live_odds_by else range(1)
    for i, name in enumerate(kernel._fields):
        if name == "states":
            continue
        if i in chances:
            assert kernel[i] == pytest.approx(extended[i], rel=0, abs=1e-14), name
        else:
            assert kernel[i] == pytest.approx(extended[i], rel=2e-14, nan_ok=True), name
