"""The exact odds' three solvers held to each other, and to the runs written in plain Python, over
thousands of small settings of both runs drawn at random: every solver that follows a setting
(the lattice's kernel, the lattice stretch by stretch, the state-by-state walk) gives the same
chances to 1e-12 and the same expectations to 1e-9 relative, and on the smallest settings the
chains solved in exact rationals give them too. Each result is whole on its own: the live run's
four outcomes sum to 1, and the simulated run's chance and its misses' balance fit its bounds."""

import math

import Belvane
import belvane_odds
import live_reference
import odds_reference
import pytest
from drawn_settings import PROBABILITIES, SIMULATED_TIES, live_settings, off_the_grid, simulated_settings
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st
from odds_solvers import SOLVERS, solve_by

# The references solve state by state in exact rationals: the settings of at most this many
# states.
REFERENCE_STATES = 150

OUTCOMES = ("won", "lost", "table_limit", "tied")
CHANCES = {"chance", *OUTCOMES}
# The expected final balance of the runs that end in an outcome: compared where the outcome's
# chance is far enough from 0 for the quotient to keep its precision.
GIVEN = {f"expected_balance_if_{outcome}": outcome for outcome in OUTCOMES}
SURE_ENOUGH = 1e-9
# The most states each solver may take on a drawn setting: now and then one reaches many more
# than the others (the lattice counts every deficit down to the floor, the walk only those
# reached), and is then left out for that setting.
STATES = 300_000

PROPERTY = settings(
    max_examples=2500,
    deadline=None,
    derandomize=True,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)
SMALLER = settings(PROPERTY, max_examples=500)
LARGER = settings(PROPERTY, max_examples=800)


def attempt(call, *args, **kw):
    """What a solver gives: its odds, None where it cannot follow the setting or the setting is
    too large for it, or the ValueError that says why it cannot solve them."""
    try:
        return call(*args, **kw, max_states=STATES)
    except belvane_odds.TooLarge:
        return None
    except ValueError as e:
        return e


def figures(odds):
    """A result's figures by name, its count of states left out."""
    return {name: x for name, x in odds._asdict().items() if name != "states"}


def assert_same_figures(got, expected, what, rel=1e-9):
    """The figures that both name: the chances to 1e-12, the expectations to `rel` relative."""
    for name, x in got.items():
        if name not in expected:
            continue
        if name in CHANCES:
            assert x == pytest.approx(expected[name], rel=0, abs=1e-12), (what, name)
        elif name in GIVEN and min(got[GIVEN[name]], expected[GIVEN[name]]) < SURE_ENOUGH:
            continue
        else:
            assert x == pytest.approx(expected[name], rel=rel, abs=rel, nan_ok=True), (what, name)


def assert_whole(run, odds, setting):
    """The figures of one result fit together."""
    if run == "live":
        outcomes = [getattr(odds, outcome) for outcome in OUTCOMES]
        assert all(-1e-15 <= x <= 1 + 1e-15 for x in outcomes), odds
        assert math.fsum(outcomes) == pytest.approx(1, abs=1e-12), odds
        given = {outcome: getattr(odds, name) for name, outcome in GIVEN.items() if name in odds._fields}
        if given:
            # nan exactly where the outcome cannot happen, and together the whole expectation.
            assert all(math.isnan(x) == (getattr(odds, outcome) == 0) for outcome, x in given.items()), odds
            parts = [getattr(odds, outcome) * x for outcome, x in given.items() if getattr(odds, outcome) > 0]
            assert math.fsum(parts) == pytest.approx(odds.expected_balance, rel=1e-9, abs=1e-9), odds
        return
    chance, balance, missed, spins = odds[:4]
    assert -1e-15 <= chance <= 1 + 1e-15 and spins >= 0, odds
    base_unit, initial_balance, goal, max_loss = setting
    start = round(initial_balance, 2)
    target = round(initial_balance, 2) + round(goal, 2)
    floor = round(initial_balance, 2) - round(max_loss, 2)
    # nan exactly where no run misses the goal.
    if math.isnan(missed):
        assert chance == pytest.approx(1, abs=1e-12), odds
        return
    scale = 1e-9 * max(1.0, abs(target), abs(floor))
    # A run that misses ends below its target, at or above the floor (or where it started).
    assert min(start, floor) - scale <= missed < target + scale, odds
    if 1e-6 < chance < 1 - 1e-6:
        # What the runs that reach the goal end with, on average: at the target or above it.
        reached = (balance - (1 - chance) * missed) / chance
        assert reached >= target - scale / min(chance, 1 - chance), odds


def reference_figures(run, setting, p):
    """The reference's figures by name, as floats."""
    if run == "simulated":
        exact = odds_reference.chain(*setting, p=p, exact=True)[:4]
        return dict(
            zip(("chance", "expected_balance", "expected_balance_if_missed", "expected_spins"), map(float, exact))
        )
    *amounts, progression, table_limit = setting
    if isinstance(progression, str):
        progression = Belvane.process_data({"Belvane_progs": progression})
    chain = (*amounts, list(progression), table_limit, p)
    exact = dict(zip((*OUTCOMES, "expected_balance", "expected_spins"), map(float, live_reference.live_chain(*chain))))
    given = live_reference.balances_by_outcome(*chain)
    exact.update({name: math.nan if x is None else float(x) for name, x in zip(GIVEN, given)})
    return exact


def holds_together(run, setting, p):
    """Every solver that follows the setting against the others, each result whole, the
    public calls of the chance alone beside them, and the reference on small settings; False
    where the setting is too large for the walk."""
    solved = {solver: attempt(solve_by, run, solver, *setting, hit_probability=p) for solver in SOLVERS}
    walk = solved["walk"]
    if walk is None:
        return False
    if isinstance(walk, ValueError):
        # A run that its numbers cannot end (a hit probability of 1 with stakes that a win gives
        # back whole, a chance of ending below the floats): every solver says so.
        for solver, odds in solved.items():
            assert odds is None or isinstance(odds, ValueError), (solver, walk, odds)
        public = belvane_odds.exact_chance if run == "simulated" else belvane_odds.live_odds
        assert isinstance(attempt(public, *setting, hit_probability=p), ValueError)
        return True
    for solver, odds in solved.items():
        if odds is None:
            continue
        assert not isinstance(odds, ValueError), (solver, odds)
        assert_whole(run, odds, setting)
        if solver != "walk":
            assert_same_figures(figures(odds), figures(walk), f"{solver} against the walk")
    if solved["kernel"] is not None and solved["stretches"] is not None:
        assert_same_figures(figures(solved["kernel"]), figures(solved["stretches"]), "the kernel against the stretches")
    if run == "simulated":
        chance = belvane_odds.exact_chance(*setting, hit_probability=p)
        assert chance == pytest.approx(walk.chance, rel=0, abs=1e-12)
    else:
        base_unit, initial_balance, goal, max_loss = setting[:4]
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            best = belvane_odds.best_live_base_unit([base_unit], *setting[1:], hit_probability=p)
            assert best == (base_unit, pytest.approx(walk.won, rel=0, abs=1e-12))
    if walk.states <= REFERENCE_STATES:
        try:
            exact = reference_figures(run, setting, p)
        except ZeroDivisionError:
            pytest.fail(f"the walk solved a run that the reference finds never ends: {walk}")
        for solver, odds in solved.items():
            if odds is not None:
                assert_same_figures(figures(odds), exact, f"{solver} against the reference", rel=1e-12)
    return True


# Settings that once told the solvers apart, or sit where they part, with the solvers that follow
# each at least: a lattice that hands every setting to the walk gives no wrong figure, only
# fewer solvers.
EVERY = {"kernel", "stretches", "walk"}
PINNED = {
    "the README's simulated run": ("simulated", (0.5, 200, 20, 150), 30 / 37, EVERY),
    "a hit that lands exactly on the high": ("simulated", (0.0051, 29.04, 0.02, 3.71), 30 / 37, {"walk"}),
    "stakes whose wins give back nothing, every spin a hit": ("simulated", (0.001, 1, 0.01, 0.5), 1.0, set()),
    "the README's live run": ("live", (0.5, 200, 20, 150, "2,2,3", 20), 30 / 37, EVERY),
    # A kernel once solved it with every outcome right but "Tied", which then held 0.074.
    "a kernel's lost Tied": ("live", (0.02, 20, 2.0, 0.2, [1.5], 20), 30 / 37, EVERY),
    # Its Table Limit comes out a rounding above 1.
    "a sure Table Limit": ("live", (0.01, 0.01, 1, 2, [5], 0.05), 0.2724194657646058, EVERY),
    "a stop that the report reads as Tied": ("live", (0.001, 1, 0.02, 0.1, [3], 100), 30 / 37, {"walk"}),
}


@pytest.mark.parametrize("run, setting, p, solvers", PINNED.values(), ids=PINNED.keys())
def test_the_solvers_agree_where_they_once_parted(run, setting, p, solvers):
    assert holds_together(run, setting, p)
    followed = {solver for solver in SOLVERS if attempt(solve_by, run, solver, *setting, hit_probability=p)}
    assert followed >= solvers


@pytest.mark.parametrize(
    "setting, p",
    [((0.01, 0.01, 1, 2, [5], 0.05), 0.2724194657646058), ((0.05, 0.74, 1.3, 3.3, [], 1.1), 0.025798325788097598)],
    ids=["Table Limit", "Lost"],
)
def test_each_outcome_of_every_solver_is_a_probability_from_0_to_1(setting, p):
    for solver in SOLVERS:
        odds = solve_by("live", solver, *setting, hit_probability=p)
        assert all(0 <= getattr(odds, outcome) <= 1 for outcome in OUTCOMES), (solver, odds)


@pytest.mark.slow
@PROPERTY
@given(setting=simulated_settings(), p=PROBABILITIES)
def test_the_simulated_runs_solvers_agree(setting, p):
    assume(holds_together("simulated", setting, p))


@pytest.mark.slow
@PROPERTY
@given(setting=live_settings(), p=PROBABILITIES)
def test_the_live_runs_solvers_agree(setting, p):
    assume(holds_together("live", setting, p))


# Base units whose hits can land exactly on the high, where the simulated run keeps its level:
# the lattice leaves those to the walk unless the sums of every kind of balance there agree.
@pytest.mark.slow
@SMALLER
@given(setting=simulated_settings(base_unit=st.sampled_from(SIMULATED_TIES)), p=PROBABILITIES)
def test_the_simulated_runs_solvers_agree_where_a_hit_can_land_on_the_high(setting, p):
    assume(holds_together("simulated", setting, p))


@pytest.mark.parametrize("p", [30 / 37, 0.5], ids=["30/37", "0.5"])
def test_a_hit_landing_exactly_on_the_high_counts_its_spins(p):
    # Stakes 0.04, 0.10, 0.21, paying 0.05, 0.12, 0.25: a loss and two wins at level 2 come
    # back to the start, 0.01, at level 2, which then plays on.
    setting = (0.0035, 0.01, 0.01, 0.21)
    exact = reference_figures("simulated", setting, p)
    for solver in SOLVERS:
        odds = solve_by("simulated", solver, *setting, hit_probability=p)
        if odds is not None:
            assert_same_figures(figures(odds), exact, solver, rel=1e-12)


# Settings ten times as large, where the kernel is taken more often and the thresholds lie
# deeper: the solvers against each other (the references would take long).
@pytest.mark.slow
@LARGER
@given(setting=simulated_settings(size=10), p=PROBABILITIES)
def test_the_simulated_runs_solvers_agree_on_larger_settings(setting, p):
    assume(holds_together("simulated", setting, p))


@pytest.mark.slow
@LARGER
@given(setting=live_settings(size=10), p=PROBABILITIES)
def test_the_live_runs_solvers_agree_on_larger_settings(setting, p):
    assume(holds_together("live", setting, p))


# A starting balance off the cent grid is rounded onto it for the run's balances, while the
# run's bounds and its report's "Lost" rule (a run that stops at its very starting balance has
# lost nothing) read it unrounded: a run that stops at the rounded start is "Tied" only where
# the start was on the grid.
NEAR_100 = [100.004, 100.005, 99.995, 100.0049, 100.001, 100 + 1e-9, (100 - 0.2) + 0.1 + 0.1]
STARTS = {
    # The first stake is past the loss limit: the run stops where it starts.
    "stops at once": ((1, 100, 5, 5, [2], 500), NEAR_100),
    # A loss and a win at 5 times the stake come back to the start, where the next loss can
    # stop the run.
    "comes back to its start": ((1, 100, 20, 45, [5], 500), NEAR_100),
    "comes back to its start, in cents": ((0.01, 0.3, 0.2, 0.45, [5], 5), [0.1 + 0.2, 0.304, 0.305, 0.295, 0.301]),
}


@pytest.mark.parametrize(
    "setting",
    [(s[0], start, *s[2:]) for s, starts in STARTS.values() for start in [s[1], *starts]],
    ids=[f"{name}, from {start!r}" for name, (s, starts) in STARTS.items() for start in [s[1], *starts]],
)
def test_a_start_off_the_grid_is_lost_where_one_on_it_is_tied(setting):
    assert holds_together("live", setting, 30 / 37)
    odds = belvane_odds.live_odds(*setting)
    on_the_grid = round(setting[1], 2) == setting[1]
    assert (odds.tied > 0) == on_the_grid
    assert odds.lost + odds.tied == pytest.approx(1 - odds.won, abs=1e-12)


@pytest.mark.slow
@SMALLER
@given(setting=live_settings(), moved=st.data(), p=PROBABILITIES)
def test_a_live_run_from_a_start_off_the_grid_is_solved_alike(setting, moved, p):
    start = moved.draw(off_the_grid(setting[1]))
    assume(holds_together("live", (setting[0], start, *setting[2:]), p))


@pytest.mark.slow
@SMALLER
@given(setting=simulated_settings(), moved=st.data(), p=PROBABILITIES)
def test_a_simulated_run_from_a_start_off_the_grid_is_solved_alike(setting, moved, p):
    start = moved.draw(off_the_grid(setting[1]))
    assume(holds_together("simulated", (setting[0], start, *setting[2:]), p))
