"""The most states a call solves: the module's own limit, or a lower one that the call sets."""

from fractions import Fraction

import belvane_odds
import pytest

SIMULATED = (0.5, 200, 20, 150)
LIVE = (0.5, 200, 20, 150, "2,2,3", 20)
CANDIDATES = [0.5, 1, 2]


def live_states(*setting):
    return belvane_odds.live_odds(*setting).states


# Each call with a setting, and the states that its solving keeps (for the best base unit, those
# of its largest candidate run).
CASES = {
    "exact_chance": (belvane_odds.exact_chance, SIMULATED, belvane_odds.run_odds(*SIMULATED).states),
    "run_odds": (belvane_odds.run_odds, SIMULATED, belvane_odds.run_odds(*SIMULATED).states),
    "run_odds on the objects": (
        belvane_odds.run_odds,
        (Fraction(1, 2), *SIMULATED[1:]),
        belvane_odds.run_odds(Fraction(1, 2), *SIMULATED[1:]).states,
    ),
    "live_odds": (belvane_odds.live_odds, LIVE, live_states(*LIVE)),
    "live_odds on the objects": (
        belvane_odds.live_odds,
        (Fraction(1, 2), *LIVE[1:]),
        live_states(Fraction(1, 2), *LIVE[1:]),
    ),
    "best_live_base_unit": (
        belvane_odds.best_live_base_unit,
        (CANDIDATES, *LIVE[1:]),
        max(live_states(b, *LIVE[1:]) for b in CANDIDATES),
    ),
}


@pytest.mark.parametrize("call, setting, states", CASES.values(), ids=CASES.keys())
def test_just_enough_states_solve_as_without_a_limit_and_one_fewer_is_refused(call, setting, states):
    expected = call(*setting)
    assert call(*setting, max_states=states) == expected
    with pytest.raises(ValueError, match=rf"^this setting reaches more than max_states = {states - 1} run states;"):
        call(*setting, max_states=states - 1)
    # The lower limit was the call's own: the next call solves under the module's.
    assert call(*setting) == expected
    assert call(*setting, max_states=belvane_odds.MAX_STATES) == expected


def test_the_limit_holds_for_every_state_the_walk_keeps():
    with pytest.raises(ValueError, match=r"more than max_states = 1 run states"):
        belvane_odds.exact_chance(*SIMULATED, max_states=1)
    # A run that stops before its first spin keeps its one state.
    assert belvane_odds.run_odds(1, 100, 0, 100, max_states=1).states == 1


@pytest.mark.parametrize("call, setting", [(c, s) for c, s, _ in CASES.values()], ids=CASES.keys())
@pytest.mark.parametrize(
    "value, error, message",
    [
        (0, ValueError, r"\(\): max_states must be 1 or more \(MAX_STATES, 2000000000, by default\), not 0$"),
        (-1, ValueError, r"max_states must be 1 or more \(MAX_STATES, 2000000000, by default\), not -1$"),
        (-(2**64), ValueError, r"max_states must be 1 or more .*, not -18446744073709551616$"),
        (1000.0, TypeError, r"\(\) argument 'max_states' must be an integer, not float$"),
        ("1000", TypeError, r"argument 'max_states' must be an integer, not str$"),
        (True, TypeError, r"argument 'max_states' must be an integer, not bool$"),
        (None, TypeError, r"argument 'max_states' must be an integer, not NoneType$"),
    ],
    ids=repr,
)
def test_a_limit_that_is_not_a_count_of_states_is_refused(call, setting, value, error, message):
    with pytest.raises(error, match=message):
        call(*setting, max_states=value)


@pytest.mark.parametrize("call, setting", [(c, s) for c, s, _ in CASES.values()], ids=CASES.keys())
def test_the_limit_is_given_by_name_only(call, setting):
    with pytest.raises(TypeError, match="positional argument"):
        call(*setting, 30 / 37, 1000)


def test_a_caller_who_will_wait_may_allow_more_than_max_states():
    assert belvane_odds.run_odds(*SIMULATED, max_states=2**64) == belvane_odds.run_odds(*SIMULATED)
    with pytest.raises(belvane_odds.TooLarge) as refused:
        belvane_odds.exact_chance(0.01, 50000, 50000, 50000, max_states=belvane_odds.MAX_STATES + 1)
    assert refused.value.limit == belvane_odds.MAX_STATES + 1 and refused.value.needed > refused.value.limit
    assert f"max_states = {belvane_odds.MAX_STATES + 1} run states; it has {refused.value.needed} on" in str(
        refused.value
    )
