"""An error that a number's own operation raises reaches the caller as itself, whatever operation
raised it and wherever the run performs it: every call of the odds computes on such numbers
with the interpreter's protocols, and each of the operations it performs is made to fail in
turn."""

import belvane_odds
import pytest
from tripwire import WIRING, Tripped, Tripwire

# The operations of a run on its amounts: the arithmetic, the built-in round, the comparisons
# and the truth of their results, and the hash and float that the walk's keys and the
# expectations take. No run raises an amount to a power (the simulated run's 2 ** (Level - 2)
# is of ints).
OPERATIONS = ["add", "sub", "mul", "truediv", "round", "lt", "le", "gt", "ge", "eq", "ne", "bool", "hash", "float"]


def setting():
    return Tripwire(1), Tripwire(100), Tripwire(5), Tripwire(30)


def live_setting():
    return (*setting(), [Tripwire(2), Tripwire(3)], Tripwire(500))


CALLS = {
    "exact_chance": lambda: belvane_odds.exact_chance(*setting()),
    "run_odds": lambda: belvane_odds.run_odds(*setting()),
    "live_odds": lambda: belvane_odds.live_odds(*live_setting()),
    "live_odds, progression as text": lambda: belvane_odds.live_odds(*live_setting()[:4], "2,3", Tripwire(500)),
    "live_stakes": lambda: belvane_odds.live_stakes(Tripwire(1), [Tripwire(2), Tripwire(3)], 4),
    "best_live_base_unit": lambda: belvane_odds.best_live_base_unit(
        [Tripwire(1), Tripwire(2), Tripwire(50)], *live_setting()[1:]
    ),
}


def operations_of(call):
    WIRING.log, WIRING.armed = [], None
    call()
    return WIRING.log


@pytest.fixture(autouse=True)
def unarmed():
    yield
    WIRING.log, WIRING.armed, WIRING.error = [], None, None


@pytest.mark.parametrize("op", OPERATIONS)
@pytest.mark.parametrize("name", CALLS.keys())
def test_an_error_of_any_operation_propagates_as_itself(name, op):
    call = CALLS[name]
    log = operations_of(call)
    # best_live_base_unit tests every candidate before it runs the first (a failing test is
    # raised only after the candidates before it have run); from the first run on, as the host's
    # search, it runs no candidate after one whose run raised.
    runs_from = log.index("round") if name == "best_live_base_unit" else 0
    at = [i for i, performed in enumerate(log) if performed == op]
    for occurrence, position in enumerate(at, 1):
        WIRING.log, WIRING.armed = [], (op, occurrence)
        with pytest.raises(Tripped) as raised:
            call()
        assert raised.value is WIRING.error and raised.type is Tripped
        if position >= runs_from:
            # Nothing was performed past the failure.
            assert WIRING.log.count(op) == occurrence


def test_each_operation_is_performed_by_some_call():
    performed = {op for call in CALLS.values() for op in operations_of(call)}
    assert performed == set(OPERATIONS)
