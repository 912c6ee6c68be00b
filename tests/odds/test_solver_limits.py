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


def refused_at(states):
    return rf"^this setting reaches more than max_states = {states} run states"


def solved(call, *args, **kw):
    try:
        return call(*args, **kw, max_states=MOST_STATES)
    except ValueError as e:
        assume(False)  # too large here, or a run that cannot be solved at all
        raise AssertionError from e


def holds_its_states(run, setting, p):
    for solver in SOLVERS:
        odds = solved(solve_by, run, solver, *setting, hit_probability=p)
        if odds is None or odds.states < 2:
            continue
        assert same(solve_by(run, solver, *setting, hit_probability=p, max_states=odds.states), odds), solver
        with pytest.raises(ValueError, match=refused_at(odds.states - 1)):
            solve_by(run, solver, *setting, hit_probability=p, max_states=odds.states - 1)


@PROPERTY
@given(setting=simulated_settings(), p=PROBABILITIES)
def test_each_solver_of_the_simulated_run_solves_within_its_states_and_not_one_fewer(setting, p):
    holds_its_states("simulated", setting, p)


@PROPERTY
@given(setting=live_settings(), p=PROBABILITIES)
def test_each_solver_of_the_live_run_solves_within_its_states_and_not_one_fewer(setting, p):
    holds_its_states("live", setting, p)


def holds_the_states_it_reports(run, setting, p):
    call = PUBLIC[run]
    odds = solved(call, *setting, hit_probability=p)
    assume(odds.states >= 2)
    assert same(call(*setting, hit_probability=p, max_states=odds.states), odds)
    with pytest.raises(ValueError, match=refused_at(odds.states - 1)):
        call(*setting, hit_probability=p, max_states=odds.states - 1)


# The public call reports the states of the solver that ran; where the lattice hands a setting
# to the walk only once it has begun (a hit landing exactly on the high), the limit is held
# against the lattice's count first.
@pytest.mark.xfail(
    strict=True, reason="the limit is held against the lattice's states before it hands over to the walk"
)
@PROPERTY
@given(setting=simulated_settings(), p=PROBABILITIES)
@example(setting=(0.0051, 29.04, 0.02, 3.71), p=30 / 37)
def test_the_simulated_runs_public_call_solves_within_the_states_it_reports(setting, p):
    holds_the_states_it_reports("simulated", setting, p)


@PROPERTY
@given(setting=live_settings(), p=PROBABILITIES)
def test_the_live_runs_public_call_solves_within_the_states_it_reports(setting, p):
    holds_the_states_it_reports("live", setting, p)


@pytest.mark.xfail(
    strict=True, reason="the limit is held against the lattice's states before it hands over to the walk"
)
def test_a_setting_that_the_lattice_hands_to_the_walk_is_limited_by_the_walks_states():
    setting = (0.0051, 29.04, 0.02, 3.71)
    odds = belvane_odds.run_odds(*setting)
    assert odds == belvane_odds._walk_run_odds(*setting) and odds.states == 371
    assert belvane_odds.run_odds(*setting, max_states=371) == odds


# The memory a call's lattice takes: its two level rows and its ring of stretches, 8 bytes for
# each figure of a state. Each setting beside one a cent of loss limit further, which needs
# more than 40 MiB: a row longer by a level's reach, or a ring twice as large.
MEMORY = {
    "the live run stretch by stretch, its rows": (
        belvane_odds._stretch_live_odds,
        (0.01, 1e6, 0.05, 22843.93, "2", 5000),
        41,
    ),
    # The kernel needs less where it follows the run, until its own need passes the cap and
    # the stretches' is far beyond it.
    "the live run through its kernel": (belvane_odds.live_odds, (0.01, 1e6, 0.05, 26214.33, "2", 5000), 63),
    "the simulated run stretch by stretch, a ring twice as large": (
        belvane_odds._stretch_run_odds,
        (0.01, 1e6, 0.05, 39321.53),
        45,
    ),
    "the simulated run through its kernel": (belvane_odds.run_odds, (0.01, 1e6, 0.05, 39321.53), 45),
}


@pytest.mark.parametrize("call, setting, needed", MEMORY.values(), ids=MEMORY.keys())
def test_the_lattice_solves_up_to_40_mib_and_refuses_past_it(call, setting, needed):
    odds = call(*setting)
    assert odds.states > 500_000 and 0.99 < odds[0] <= 1
    further = setting[:3] + (round(setting[3] + 0.01, 2),) + setting[4:]
    with pytest.raises(
        ValueError, match=rf"^this setting needs {needed} MiB to solve, more than the 40 MiB that a call may take"
    ):
        call(*further)
