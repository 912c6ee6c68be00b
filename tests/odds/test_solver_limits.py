"""The limits each solver holds a call to: the `states` a result reports is what its solver
counts against max_states (that many solve, one fewer is refused), and the memory the lattice
counts against its 40 MiB, pinned at settings just under and just over it."""

import belvane_odds
import pytest
from drawn_settings import PROBABILITIES, live_settings, simulated_settings
from hypothesis import HealthCheck, assume, example, given, settings
from odds_solvers import SOLVERS, same, solve_by

PROPERTY = settings(
    max_examples=400,
    deadline=None,
    derandomize=True,
    database=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)
# Settings of more states are left out: a limit far below what a solver takes is refused alike.
MOST_STATES = 200_000
PUBLIC = {"simulated": belvane_odds.run_odds, "live": belvane_odds.live_odds}


def solved(call, *args, **kw):
    try:
        return call(*args, **kw, max_states=MOST_STATES)
    except ValueError as e:
        assume(False)  # too large here, or a run that cannot be solved at all
        raise AssertionError from e


def assert_refused(refusal, states, solver):
    """A refusal at max_states = states - 1 of a setting of `states` states: the lattice knows
    its count before it solves, the walk only that it would keep one state more."""
    assert (refusal.unit, refusal.limit, refusal.solver) == ("states", states - 1, solver)
    assert refusal.needed == (None if solver == "walk" else states)


def holds_its_states(run, setting, p):
    for solver in SOLVERS:
        odds = solved(solve_by, run, solver, *setting, hit_probability=p)
        if odds is None or odds.states < 2:
            continue
        assert same(solve_by(run, solver, *setting, hit_probability=p, max_states=odds.states), odds), solver
        with pytest.raises(belvane_odds.TooLarge) as refused:
            solve_by(run, solver, *setting, hit_probability=p, max_states=odds.states - 1)
        assert_refused(refused.value, odds.states, solver)


@pytest.mark.slow
@PROPERTY
@given(setting=simulated_settings(), p=PROBABILITIES)
def test_each_solver_of_the_simulated_run_solves_within_its_states_and_not_one_fewer(setting, p):
    holds_its_states("simulated", setting, p)


@pytest.mark.slow
@PROPERTY
@given(setting=live_settings(), p=PROBABILITIES)
def test_each_solver_of_the_live_run_solves_within_its_states_and_not_one_fewer(setting, p):
    holds_its_states("live", setting, p)


def holds_the_states_it_reports(run, setting, p):
    call = PUBLIC[run]
    odds = solved(call, *setting, hit_probability=p)
    assume(odds.states >= 2)
    assert same(call(*setting, hit_probability=p, max_states=odds.states), odds)
    with pytest.raises(belvane_odds.TooLarge) as refused:
        call(*setting, hit_probability=p, max_states=odds.states - 1)
    # The refusal is the solver's that answered.
    by = [solver for solver in SOLVERS if same(solve_by(run, solver, *setting, hit_probability=p), odds)]
    assert refused.value.solver in by
    assert_refused(refused.value, odds.states, refused.value.solver)


# The public call reports the states of the solver that answered, and is limited by them, also
# where the lattice hands a setting to the walk (a hit landing exactly on the high).
@pytest.mark.slow
@PROPERTY
@given(setting=simulated_settings(), p=PROBABILITIES)
@example(setting=(0.0051, 29.04, 0.02, 3.71), p=30 / 37)
def test_the_simulated_runs_public_call_solves_within_the_states_it_reports(setting, p):
    holds_the_states_it_reports("simulated", setting, p)


@pytest.mark.slow
@PROPERTY
@given(setting=live_settings(), p=PROBABILITIES)
def test_the_live_runs_public_call_solves_within_the_states_it_reports(setting, p):
    holds_the_states_it_reports("live", setting, p)


def test_a_setting_that_the_lattice_hands_to_the_walk_is_limited_by_the_walks_states():
    setting = (0.0051, 29.04, 0.02, 3.71)
    odds = belvane_odds.run_odds(*setting)
    assert odds == belvane_odds._walk_run_odds(*setting) and odds.states == 371
    assert belvane_odds.run_odds(*setting, max_states=371) == odds


# The memory a call's lattice takes: its two level rows and its ring of stretches, 8 bytes for
# each figure of a state. Each setting solves, and one a cent of loss limit further needs more
# than 40 MiB: a deeper level's rows and a ring twice as large.
MEMORY = {
    "the live run stretch by stretch": (
        lambda *setting: belvane_odds._live_odds_by("stretches", *setting),
        (0.01, 1e6, 0.05, 13107.14, "2", 5000),
        982_932,
        47_185_600,
    ),
    # The kernel needs less where it follows the run; past that the stretches need far more.
    "the live run's public call": (belvane_odds.live_odds, (0.01, 1e6, 0.05, 26214.34, "2", 5000), 851_933, 94_371_520),
    "the simulated run stretch by stretch": (
        lambda *setting: belvane_odds._run_odds_by("stretches", *setting),
        (0.01, 1e6, 0.05, 39321.54),
        1_965_915,
        47_185_680,
    ),
    "the simulated run's public call": (belvane_odds.run_odds, (0.01, 1e6, 0.05, 39321.54), 851_916, 47_185_680),
}


@pytest.mark.parametrize("call, setting, states, needed", MEMORY.values(), ids=MEMORY.keys())
def test_the_lattice_solves_up_to_40_mib_and_refuses_past_it(call, setting, states, needed):
    odds = call(*setting)
    assert odds.states == states and 0.99 < odds[0] <= 1
    further = setting[:3] + (round(setting[3] + 0.01, 2),) + setting[4:]
    with pytest.raises(belvane_odds.TooLarge) as refused:
        call(*further)
    assert (refused.value.unit, refused.value.limit, refused.value.solver) == ("bytes", 40 << 20, "stretches")
    assert refused.value.needed == needed
    assert str(refused.value).startswith(f"this setting needs {needed // 2**20 + 1} MiB to solve")
