"""The simulated table: its betting windows on the clock, its chip plans and its account."""

import pytest

from demo import chips
from demo.table import BOARD_RESULTS, OLD_WAY_VERSION

BOARD = list(range(1, BOARD_RESULTS + 1))


@pytest.mark.parametrize("cents", [10, 20, 30, 40, 60, 120, 240, 480, 960, 1920, 3000, 12340, 76800])
def test_combination_and_plan_build_the_stake_exactly(cents):
    counts = chips.combination(cents)
    assert sum(chips.chip_cents(c) * n for c, n in counts.items()) == cents
    plan = chips.placement_plan(cents, 10)
    if plan is not None:
        bets, doubles = plan
        assert len(bets) == len(doubles)
        street = 0
        for bet, times in zip(bets, doubles):
            street = (street + chips.chip_cents(bet)) * 2**times
        assert street == cents
        assert len(bets) < sum(counts.values())


@pytest.mark.parametrize(
    "cents, plan",
    [
        (40, ([0.2], [1])),  # 0.2 doubled beats two chips of 0.2
        (60, None),  # 0.5 + 0.1 is as quick as anything doubled
        (960, ([1, 0.2], [0, 3])),  # 1.2 doubled three times beats 5 + 2 + 2 + 0.5 + 0.1
    ],
)
def test_plan_is_offered_only_when_it_saves_clicks(cents, plan):
    assert chips.placement_plan(cents, 10) == plan


@pytest.mark.parametrize("cents", [0, 5, 15, -10])
def test_a_stake_the_chips_cannot_make_is_refused(cents):
    with pytest.raises(ValueError):
        chips.combination(cents)


def test_the_run_pattern_places_once_per_window_and_reads_that_windows_result(make_table):
    table = make_table(BOARD, [7, 0, 36])
    assert table.can_I_bet() and table.result_check(13) == BOARD[-13]
    assert table.bet_time_closed() and table.can_I_bet()
    assert table.result_check(1) == 7  # the warm-up's spin: nothing on it
    for result in (0, 36):
        assert table.can_I_bet()
        assert table.optimize_bet_placement(10, 10, OLD_WAY_VERSION) == "Old way"
        table.click_at_base_unit(1)
        table.click_on_triple(12)
        assert table.bet_time_closed() and table.can_I_bet()
        assert table.result_check(1) == result
        table.clock.sleep(1)
    settled = [r for r in table.rounds if r.result is not None]
    assert [(r.result, r.placed, r.paid) for r in settled] == [(7, 0, 0), (0, 100, 0), (36, 100, 1200)]
    assert table.account == 100_00 - 200 + 1200
    assert table.refused == []


def test_chips_after_the_close_are_refused(make_table):
    table = make_table(BOARD, [5])
    table.click_at_base_unit(0.5)
    table.click_on_triple(3)
    table.bet_time_closed()
    table.click_on_triple(4)
    table.click_at_double()
    assert table.rounds[0].streets == {3: 50}
    assert [why for _, _, why in table.refused] == ["betting closed", "betting closed"]
    assert table.account == 100_00 - 50


def test_double_doubles_every_street_up_to_the_limit(make_table):
    table = make_table(BOARD, [], street_limit=2)
    table.click_at_base_unit(1)
    table.click_on_triple(1)
    table.click_on_triple(2)
    table.click_at_double()
    table.click_at_double()
    assert table.rounds[0].streets == {1: 200, 2: 200}
    assert [why for _, _, why in table.refused] == ["over the table limit"]
    assert table.max_bets()[2] == 2


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda t: t.click_on_triple(1), RuntimeError),  # no chip selected yet
        (lambda t: t.click_at_base_unit(0.3), ValueError),
        (lambda t: t.result_check(0), IndexError),
        (lambda t: t.result_check(BOARD_RESULTS + 1), IndexError),
    ],
)
def test_operations_the_real_table_could_not_do_raise(make_table, call, error):
    with pytest.raises(error):
        call(make_table(BOARD, []))
