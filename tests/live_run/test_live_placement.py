"""Bet placement: the host's two ways of building the stake from chips, the order of the
clicks and their pauses, as the host saw them in a one-spin run on the streets 9, 2 and 5."""

import Belvane
import pytest
from host_script import Answers
from live_table import LOSS, C, T, spin

STREETS = [9, 2, 5]
WIN = 4  # street 2


@pytest.fixture
def streets(monkeypatch):
    """Every choice of streets gives the same list object, in ranking order 9, 2, 5."""
    chosen = list(STREETS)
    monkeypatch.setattr(Belvane, "top_ten_streets", lambda counts: chosen)
    return chosen


PLACEMENT = (
    "Spinwright.optimize_bet_placement",
    "Spinwright.find_best_combination",
    "Spinwright.click_at_base_unit",
    "Spinwright.click_on_triple",
    "Spinwright.click_at_double",
    "time.sleep",
)


def placement(table):
    """The placement calls of the run's one pass (the pause that ends the pass left out)."""
    calls = table.calls(*PLACEMENT)
    assert calls[-1] == ("time.sleep", 1)
    return calls[:-1]


def chip(value, balance=100):
    return ("Spinwright.click_at_base_unit", C, T, "EUR", value, balance, 100, "v2")


def clicks(*streets):
    return [c for s in streets for c in (("Spinwright.click_on_triple", C, T, s), ("time.sleep", 0.1))]


def doubles(n):
    return [("Spinwright.click_at_double", C, T, 100, "v2"), ("time.sleep", 0.2)] * n


ASK = ("Spinwright.optimize_bet_placement", C, T, "EUR", 10, 10, "v2")
COMBINATION = ("Spinwright.find_best_combination", C, T, "EUR", 1.0, "v2")


@pytest.mark.parametrize(
    "combination, expected",
    [
        ({1: 2, 5: 1}, [chip(1), *clicks(2, 2, 5, 5, 9, 9), chip(5), *clicks(2, 5, 9)]),
        ({1: 0, 2: 1}, [chip(1), chip(2), *clicks(2, 5, 9)]),
        ({}, []),
    ],
    ids=["two-chips", "count-zero", "no-chips"],
)
def test_old_way_clicks_each_street_count_times_in_ascending_order(table, streets, combination, expected):
    table.script([spin(WIN)], combination=combination)
    table.run(goal=1)
    assert placement(table) == [ASK, COMBINATION, *expected]
    assert streets == STREETS  # sorted copies only


@pytest.mark.parametrize(
    "plan, expected",
    [
        (([1, 0], [0, 3]), [chip(1), *clicks(2, 5, 9), *doubles(3)]),
        (([5, 1], [1, 0]), [chip(5), *clicks(2, 5, 9), *doubles(1), chip(1), *clicks(2, 5, 9)]),
        (([], []), []),
    ],
    ids=["double-without-chip", "chip-then-double", "empty"],
)
def test_a_plan_is_asked_for_twice_and_followed_step_by_step(table, streets, plan, expected):
    table.script([spin(WIN)], plan=Answers(["plan", plan]))
    table.run(goal=1)
    assert placement(table) == [ASK, ASK, *expected]
    assert streets == STREETS


def test_the_stake_is_taken_off_even_when_nothing_was_clicked(table, streets):
    table.script([spin(LOSS)], plan=([], []))
    table.run(max_loss=15)
    assert table.args("Spinwright.save_balance")[1] == ([100, 90],)


@pytest.mark.parametrize(
    "script, error",
    [
        (dict(plan=(1, 2, 3)), ValueError),
        (dict(plan=5), TypeError),
        (dict(plan=([1, 1], [0])), IndexError),
        (dict(plan=([1], [1.5])), TypeError),
        (dict(combination={1: 2.0}), TypeError),
        (dict(combination=[1, 2]), AttributeError),
    ],
    ids=["three-items", "not-iterable", "short-doubles", "float-doublings", "float-count", "no-items"],
)
def test_a_plan_the_run_cannot_follow_ends_it(table, streets, script, error):
    table.script([spin(WIN)], **script)
    with pytest.raises(error):
        table.run(goal=1)
    assert "save_data" not in table.host.names("Spinwright")


def test_float_stake_is_rounded_for_the_host(table):
    # 10 * 0.3 is 3.0000000000000004: the host gets 3.0 for the spin and 0.3 per street.
    table.script([spin(1)])
    table.run(base_unit=0.3, goal=0.5)
    assert table.args("Spinwright.optimize_bet_placement") == [(C, T, "EUR", 10, 3.0, "v2")]
    assert table.args("Spinwright.find_best_combination") == [(C, T, "EUR", 0.3, "v2")]
