"""The lattice's convolutions (the expected visits of every reset, solved forward by FFT) against
the lattice solved stretch by stretch: the same chances to 1e-12 and expectations to 1e-9
relative, over settings whose kernels change at many breakpoints, come back to the high, end on
several pieces of balances and run long; against their own run in long double; and the states
they count."""

import math

import belvane_odds
import pytest

PROBABILITIES = [30 / 37, 0.5, 0.0, 1.0]
PROBABILITY_IDS = ["30/37", "0.5", "0", "1"]

# Small settings, where the convolutions solve short ranges directly and a few by FFT, and
# mid-size ones, of ranges of thousands of highs in chunks, kernels of thousands of rises.
LIVE = {
    "the README's": (0.5, 200, 20, 150, "2,2,3", 20),
    "a table limit in the way": (0.5, 200, 20, 150, [2, 2, 3], 5),
    "wins landing on the last balance": (1, 100, 5, 100, "1,2,3", 500),
    "odd cents": (0.07, 33.33, 5.55, 20.01, "3", 2),
    "a cent's stake": (0.03, 20, 3, 10, "1,1,2,3,5", 5),
    "a floor one stake down": (0.1, 100, 50, 100, "2,2,2,2", 500),
    "a cent base, a small goal": (0.01, 1000, 25, 1000, "2,2,2,2", 500),
    "a cent base, a large goal": (0.01, 1000, 400, 1000, "2,2,2,2", 500),
    "many breakpoints": (0.05, 1000, 200, 500, "3", 50),
    "long rises": (0.1, 2000, 500, 1000, "1,2,3", 500),
    "odd cents, five multipliers": (0.07, 333.33, 55.55, 200.01, "1,1,2,3,5", 20),
}
SIMULATED = {
    "the README's": (0.5, 200, 20, 150),
    "odd cents": (0.07, 33.33, 5.55, 20.01),
    "a cent's stake": (0.03, 20, 3, 10),
    "a cent base": (0.01, 200, 50, 200),
    "a tenth": (0.1, 1000, 100, 1000),
    "thirds": (0.03, 333.33, 55.55, 200.01),
    "a cent base, a long climb": (0.01, 2000, 100, 2000),
    # A hit's unrounded sum reaches the target a cent below the rounded balance that does: the
    # resets of the first level that land there end.
    "a hit's sum at the target": (0.01, 1.1, 2.2, 1.1),
    "a hit's sum at the target, a long climb": (0.01, 0.3, 30.3, 20.01),
}


def same_figures(solved, reference, chances, relative=1e-9):
    for i, (a, b) in enumerate(zip(solved, reference)):
        if i in chances:
            assert a == pytest.approx(b, rel=0, abs=1e-12)
        else:
            assert a == pytest.approx(b, rel=relative, abs=relative, nan_ok=True)


@pytest.mark.parametrize("p", PROBABILITIES, ids=PROBABILITY_IDS)
@pytest.mark.parametrize("setting", LIVE.values(), ids=LIVE.keys())
def test_the_convolutions_are_the_stretches_for_the_live_run(setting, p):
    convolutions = belvane_odds._live_odds_by("convolutions", *setting, hit_probability=p)
    stretches = belvane_odds._live_odds_by("stretches", *setting, hit_probability=p)
    assert convolutions.states < stretches.states
    same_figures(convolutions[:6], stretches[:6], chances={0, 1, 2, 3})
    assert math.isclose(sum(convolutions[:4]), 1.0, abs_tol=1e-12)


@pytest.mark.parametrize("p", PROBABILITIES, ids=PROBABILITY_IDS)
@pytest.mark.parametrize("setting", SIMULATED.values(), ids=SIMULATED.keys())
def test_the_convolutions_are_the_stretches_for_the_simulated_run(setting, p):
    convolutions = belvane_odds._run_odds_by("convolutions", *setting, hit_probability=p)
    stretches = belvane_odds._run_odds_by("stretches", *setting, hit_probability=p)
    assert convolutions.states < stretches.states
    same_figures(convolutions[:4], stretches[:4], chances={0})


# A climb of tens of thousands of resets: a rounding error that every reset repeated (a kernel's
# chance, a renewal series' term) would add up to 1e-12 and more here.
LONG_CLIMBS = [
    ("live", (0.01, 1000, 400, 1000, "2,2,2,2", 500)),
    ("live", (0.02, 4000, 2000, 4000, "1,1,2,3,5", 500)),
    ("simulated", (0.01, 2000, 1000, 1000)),
]


@pytest.mark.parametrize("run, setting", LONG_CLIMBS, ids=[str(s) for _, s in LONG_CLIMBS])
def test_the_convolutions_hold_to_their_run_in_long_double(run, setting):
    if run == "live":
        solved, extended = belvane_odds.live_odds(*setting), belvane_odds._live_odds_by("extended", *setting)
        chances, count = {0, 1, 2, 3}, 6
    else:
        solved, extended = belvane_odds.run_odds(*setting), belvane_odds._run_odds_by("extended", *setting)
        chances, count = {0}, 4
    assert solved.states == extended.states
    for i in range(count):
        if i in chances:
            assert solved[i] == pytest.approx(extended[i], rel=0, abs=1e-14)
        else:
            assert solved[i] == pytest.approx(extended[i], rel=1e-13, nan_ok=True)


@pytest.mark.parametrize(
    "call, setting",
    [
        (belvane_odds.live_odds, (0.01, 20000, 20000, 5000, "1,1,2,3,5", 5000)),
        (belvane_odds.run_odds, (0.01, 20000, 20000, 5000)),
        (belvane_odds.exact_chance, (0.01, 20000, 20000, 5000)),
    ],
    ids=["live_odds", "run_odds", "exact_chance"],
)
def test_a_large_setting_solves_by_convolutions_within_its_states(call, setting):
    # The convolutions count the highs and the entries of the levels, before they solve; the
    # kernel would take billions of steps here.
    states = belvane_odds.run_odds(*setting[:4]).states if call is belvane_odds.exact_chance else None
    figures = call(*setting)
    states = states or figures.states
    assert states < 10**7
    assert call(*setting, max_states=states) == figures
    with pytest.raises(
        belvane_odds.TooLarge,
        match=rf"more than max_states = {states - 1} run states; it has {states} on the lattice's",
    ) as refused:
        call(*setting, max_states=states - 1)
    assert (refused.value.solver, refused.value.needed, refused.value.unit) == ("convolutions", states, "states")


def test_a_chance_alone_is_every_figure_s_chance():
    setting = (0.01, 20000, 20000, 5000)
    assert belvane_odds.exact_chance(*setting) == belvane_odds.run_odds(*setting).chance
    live = setting + ("2,2,2,2", 5000)
    assert belvane_odds.best_live_base_unit([0.01], *live[1:])[1] == belvane_odds.live_odds(*live).won
