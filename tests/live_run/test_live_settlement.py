"""Settlement and progression: the win test, the money, the stake of each level and its reset,
and the street counts, seen through the stakes the host was asked to place and the balance
points it was given."""

import pytest
from live_table import LOSS, WIN, spin


def stakes(table):
    return [args[4] for args in table.args("Spinwright.optimize_bet_placement")]


def balance_points(table):
    return table.args("Spinwright.save_balance")[1][0]


def test_four_losses_climb_the_progression_then_the_appended_doublings(table):
    # 10 at the base level, then 10 * 2, 10 * 2 * 3, and a doubling per level after the
    # user's entries; a limit of 24 per street stops the run before a stake of 480.
    table.script([spin(LOSS)] * 5, max_bets=(1, 2, 24))
    table.run(initial_balance=1000, max_loss=1000)
    assert stakes(table) == [10, 20, 60, 120, 240]
    assert balance_points(table) == [1000, 990, 970, 910, 790, 550]
    assert table.args("Spinwright.save_data")[0][0][7] == "Table Limit"


def test_wins_below_the_best_balance_keep_the_level_until_it_is_reached(table):
    # 102, a loss to 92 (stake 20 next), wins to 96 and 100 at the same stake, then 104:
    # the best balance is passed, so the stake falls back to 10.
    table.script([spin(LOSS), spin(WIN), spin(WIN), spin(WIN), spin(WIN)])
    table.run(initial_balance=102, goal=4)
    assert balance_points(table) == [102, 92, 96, 100, 104, 106]
    assert stakes(table) == [10, 20, 20, 20, 10]


@pytest.mark.parametrize("progression, stake_after_win", [([5], 10), ([4], 40)], ids=["exactly-back", "still-below"])
def test_a_win_resets_the_progression_when_the_balance_is_back_at_its_best(table, progression, stake_after_win):
    # A loss at 10 leaves 90; a win at 10 * p brings 90 + 2p: 100, the best, for p = 5 (the
    # test is "at least"), 98 for p = 4.
    table.script([spin(LOSS), spin(WIN), spin(WIN)])
    table.run(number=progression, goal=2)
    assert stakes(table) == [10, 10 * progression[0], stake_after_win]


def test_a_win_below_the_best_balance_continues_the_progression_on_the_next_loss(table):
    # Progression 2, 3: a loss (stake 20), a win at 20 leaves 94, then a loss goes on to 60.
    table.script([spin(LOSS), spin(WIN), spin(LOSS), spin(LOSS)])
    table.run(max_loss=150)
    assert stakes(table) == [10, 20, 20, 60]


def test_zero_is_a_loss_that_leaves_the_streets_alone(table, rankings):
    table.script([spin(LOSS), spin(LOSS)], latest=36)
    table.run(max_loss=50)
    assert stakes(table) == [10, 20]
    assert rankings == [list(range(1, 11))]  # chosen at the tally only; 36's street lifted after it


def test_history_counts_streets_and_skips_zeros(table, rankings):
    # 13 results of street 4 and zeros; the other nine streets have count 0 and keep their order.
    table.script([spin(WIN)], history=[10, 0, 11, 12, 0, 10, 11, 12, 10, 0, 11, 12, 10])
    table.run(goal=1)
    assert rankings[0] == [4, 1, 2, 3, 5, 6, 7, 8, 9, 10]


@pytest.mark.parametrize("result, points", [(30, [100, 102]), (31, [100, 90]), (0, [100, 90])])
def test_only_numbers_of_the_chosen_streets_win(table, result, points):
    # The tally gives streets 1 to 10, the numbers 1 to 30.
    table.script([spin(result)])
    table.run(goal=2, max_loss=20)
    assert balance_points(table) == points


def test_float_amounts_follow_the_interpreters_rounding(table):
    # round(50.005, 2) is 50.01 and 10 * 0.1 rounds to 1.0; a win adds 12 * 0.1, which is
    # 1.2000000000000002 before the balance is rounded.
    table.script([spin(WIN)])
    table.run(base_unit=0.1, initial_balance=50.005, goal=0.1)
    assert balance_points(table) == [50.01, 50.21]
    record = table.args("Spinwright.save_data")[0][0]
    assert record[4] == 50.005 and record[6] == 50.21


# Each rounding where leaving it out, or taking the product in another order, shows in the
# balance points or the stakes.
@pytest.mark.parametrize(
    "passes, args, points, placed",
    [
        # 49.02 + 12 * (1.0 / 10) is 50.220000000000006 before the win's balance is rounded.
        ([spin(WIN)], dict(base_unit=0.1, initial_balance=50.02, goal=0.1), [50.02, 50.22], [1.0]),
        # 10.14 - 1.1 is 9.040000000000001 before the placed balance is rounded.
        ([spin(LOSS)], dict(base_unit=0.11, initial_balance=10.14, goal=5, max_loss=2), [10.14, 9.04], [1.1]),
        # The stake after three losses is 5 * math.prod([1.7, 2.3, 1.1]), 21.51; in the other order
        # the product gives 21.5.
        (
            [spin(LOSS)] * 4,
            dict(base_unit=0.5, max_loss=60, number=[1.1, 2.3, 1.7]),
            [100, 95.0, 89.5, 76.85, 55.34],
            [5.0, 5.5, 12.65, 21.51],
        ),
    ],
    ids=["win-balance", "placed-balance", "product-order"],
)
def test_roundings_and_the_products_order(table, passes, args, points, placed):
    table.script(passes)
    table.run(**args)
    assert balance_points(table) == points
    assert stakes(table) == placed
