"""An error of a number type's own operation, or of the truth of its comparison's result,
ends the live run as itself: the very exception the operation raised, never a SystemError."""

import pytest
from live_table import LOSS, WIN, spin
from odd_objects import NUMBER_OPERATIONS, OddNumber

# A loss at 10 leaves 90 and a stake of 50; a win brings back exactly 100, the best balance, so
# the stake falls to 10; the next win reaches the goal of 2: placement, both settlements, the
# reset and every stop test.
PASSES = [spin(LOSS), spin(WIN), spin(WIN)]
# The run's money operations on the caller's amounts, in its placement, settlement and tests.
MONEY = {"sub", "add", "mul", "truediv", "round", "lt", "ge", "le", "bool"}


@pytest.mark.parametrize("fails", NUMBER_OPERATIONS)
@pytest.mark.parametrize("amount", ["base_unit", "initial_balance", "goal", "max_loss"])
def test_an_odd_amounts_error_ends_the_run_as_itself(table, amount, fails):
    amounts = dict(base_unit=1, initial_balance=100, goal=2, max_loss=100)
    raised = []
    amounts[amount] = OddNumber(amounts[amount], fails, raised)
    table.script(PASSES)
    try:
        table.run(number=[5], **amounts)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001
        assert raised and e is raised[0]
        assert not table.calls("Spinwright.save_data"), "a failed run makes no report"
    else:
        assert not raised


@pytest.mark.parametrize("fails", sorted(MONEY))
def test_every_money_operation_on_the_balance_can_end_the_run(table, fails):
    raised = []
    table.script(PASSES)
    with pytest.raises(Exception) as caught:  # noqa: B017, PT011 - which one is checked below
        table.run(
            number=[5], base_unit=OddNumber(1, fails, raised), initial_balance=OddNumber(100, fails, raised), goal=2
        )
    assert caught.value is raised[0]
