import builtins
import itertools
import random
import types

import Belvane
import Percentages
import pytest

WORKED_RUNS = {
    # (base_unit, initial_balance, goal, max_loss): per spin (number, stake, balance after,
    # Level after, highest after), then the outcome
    "goal reached": (
        (1, 100, 5, 100),
        [
            (0, 10, 90, 2, 100),
            (10, 30, 96.0, 2, 100),
            (10, 30, 102.0, 1, 102.0),
            (20, 10, 104.0, 1, 104.0),
            (30, 10, 106.0, 1, 106.0),
        ],
        "yes",
    ),
    "next stake below the floor": (
        (1, 100, 5, 60),
        [(0, 10, 90, 2, 100), (35, 30, 60, 3, 100)],
        "no",
    ),
    "floor plus stake still plays": (
        (0.5, 50, 10, 20),
        [(36, 5.0, 45.0, 2, 50), (0, 15.0, 30.0, 3, 50)],
        "no",
    ),
}


def trace_run(monkeypatch, own, args, numbers):
    """Plays a run with find_bet_amount seen from outside. The calls between two spins are
    the stake, the payout on a hit, then the loop test, which sees the state the spin left."""
    segments = []

    def recording(*call_args):
        stake = own(*call_args)
        if segments:
            segments[-1].append((call_args, stake))
        return stake

    answers = iter(numbers)

    def spin_wheel():
        segments.append([])
        return next(answers)

    monkeypatch.setattr(Belvane, "find_bet_amount", recording)
    monkeypatch.setattr(Percentages, "spin_wheel", spin_wheel)
    outcome = Belvane.Belvane_Simulator(*args)
    rows = []
    for number, calls in zip(numbers, segments):
        (_, stake), (loop_test, _) = calls[0], calls[-1]
        level, _, _, _, balance, highest = loop_test
        rows.append((number, stake, balance, level, highest))
    return rows, outcome


def typed(rows):
    return [tuple(repr(value) for value in row) for row in rows]


@pytest.mark.parametrize("args, expected, outcome", WORKED_RUNS.values(), ids=WORKED_RUNS.keys())
def test_worked_runs(monkeypatch, host, wheel, spins, own_find_bet_amount, args, expected, outcome):
    numbers = [row[0] for row in expected]
    answers = wheel(numbers)
    assert Belvane.Belvane_Simulator(*args) == outcome
    assert answers.left == 0

    rows, traced_outcome = trace_run(monkeypatch, own_find_bet_amount, args, numbers)
    assert traced_outcome == outcome
    assert typed(rows) == typed(expected)


@pytest.mark.parametrize(
    "number, outcome",
    [
        (3, "no"),
        (4, "yes"),
        (33, "yes"),
        (34, "no"),
        (0, "no"),
        (36, "no"),
        (17, "yes"),
        (4.0, "yes"),
        (33.5, "no"),
        (3.99, "no"),
    ],
)
def test_hit_band(wheel, one_spin_run, number, outcome):
    wheel([number])
    assert Belvane.Belvane_Simulator(*one_spin_run) == outcome


@pytest.mark.parametrize(
    "args, outcome",
    [
        ((1, 100, 0, 100), "yes"),  # goal met at the start
        ((1, 100, -5, 100), "yes"),
        ((1, 100, 5, 9.99), "no"),  # the first stake of 10 is more than the loss limit
        ((0.5, 100, 5, 4), "no"),
    ],
)
def test_runs_without_a_spin(wheel, spins, args, outcome):
    wheel([])
    assert Belvane.Belvane_Simulator(*args) == outcome
    assert spins() == 0


def test_floor_plus_stake_exactly_plays_the_spin(wheel, spins):
    # Balance 100, floor 90, stake 10: equal is enough.
    wheel([0])
    assert Belvane.Belvane_Simulator(1, 100, 5, 10) == "no"
    assert spins() == 1


def test_next_stake_not_fitting_is_no_even_above_the_start(wheel):
    # Seven hits lift the balance to 114; the miss leaves 104, above the start, but the
    # level-2 stake of 30 does not fit above the floor of 80.
    wheel([10] * 7 + [0])
    assert Belvane.Belvane_Simulator(1, 100, 50, 20) == "no"


def test_hit_back_to_the_highest_balance_keeps_the_level(monkeypatch, wheel):
    # A flat stake of 10 nets +2 on a hit: after the miss, five hits bring 90 back to exactly
    # 100, the highest balance, which is no new high; the sixth hit is one.
    levels = []

    def flat_stake(Level, prog, base_unit, mode, balance, initial_balance_1):
        levels.append(Level)
        return 10

    numbers = iter([0] + [10] * 8)

    def spin_wheel():
        before.append(levels[-1])  # the loop test just made
        return next(numbers)

    before = []
    monkeypatch.setattr(Belvane, "find_bet_amount", flat_stake)
    monkeypatch.setattr(Percentages, "spin_wheel", spin_wheel)
    assert Belvane.Belvane_Simulator(1, 100, 5, 100) == "yes"
    assert before == [1, 2, 2, 2, 2, 2, 2, 1, 1]


def test_find_bet_amount_calls_and_arguments(monkeypatch, wheel, own_find_bet_amount):
    calls = []

    def recording(*args, **kwargs):
        calls.append((args, kwargs))
        return own_find_bet_amount(*args, **kwargs)

    monkeypatch.setattr(Belvane, "find_bet_amount", recording)
    wheel([10, 0, 35])
    assert Belvane.Belvane_Simulator(1, 100, 5, 60) == "no"
    assert calls == [
        ((1, 3, 1, "Agressive", 100, 100), {}),  # loop test
        ((1, 3, 1, "Agressive", 100, 100), {}),  # stake of spin 1, a hit
        ((1, 3, 1, "Agressive", 90, 100), {}),  # its payout
        ((1, 3, 1, "Agressive", 102.0, 102.0), {}),  # loop test
        ((1, 3, 1, "Agressive", 102.0, 102.0), {}),  # stake of spin 2, a miss
        ((2, 3, 1, "Agressive", 92.0, 102.0), {}),  # loop test
        ((2, 3, 1, "Agressive", 92.0, 102.0), {}),  # stake of spin 3, a miss
        ((3, 3, 1, "Agressive", 62.0, 102.0), {}),  # loop test: 60 does not fit
    ]


def test_a_replaced_find_bet_amount_sets_the_stakes(monkeypatch, wheel, spins):
    monkeypatch.setattr(Belvane, "find_bet_amount", lambda *args: 40)
    wheel([10])
    # A hit nets 8: 108 reaches the goal of 5 at once.
    assert Belvane.Belvane_Simulator(1, 100, 5, 100) == "yes"
    assert spins() == 1


def test_find_bet_amount_replaced_during_a_run_takes_over_at_once(monkeypatch, own_find_bet_amount):
    seen = []

    def replacement(*args):
        seen.append(args)
        return own_find_bet_amount(*args)

    def spin_wheel():
        monkeypatch.setattr(Belvane, "find_bet_amount", replacement)
        return next(numbers)

    numbers = iter([0, 35])
    monkeypatch.setattr(Percentages, "spin_wheel", spin_wheel)
    assert Belvane.Belvane_Simulator(1, 100, 5, 60) == "no"
    # All but the first loop test, made before the first spin.
    assert seen == [
        (1, 3, 1, "Agressive", 100, 100),
        (2, 3, 1, "Agressive", 90, 100),
        (2, 3, 1, "Agressive", 90, 100),
        (3, 3, 1, "Agressive", 60, 100),
    ]


def test_a_replaced_wheel_is_looked_up_at_every_spin(monkeypatch):
    drawn = []

    def wheel_a():
        drawn.append("a")
        monkeypatch.setattr(Percentages, "spin_wheel", wheel_b)
        return 10

    def wheel_b():
        drawn.append("b")
        monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=wheel_c))
        return 10

    def wheel_c():
        drawn.append("c")
        return 10

    monkeypatch.setattr(Percentages, "spin_wheel", wheel_a)
    assert Belvane.Belvane_Simulator(1, 100, 6, 100) == "yes"
    assert drawn == ["a", "b", "c"]


def test_round_is_looked_up_as_a_global(monkeypatch, wheel):
    calls = []

    def recording_round(number, ndigits=None):
        calls.append((number, ndigits))
        return builtins.round(number, ndigits)

    monkeypatch.setattr(Belvane, "round", recording_round, raising=False)
    wheel([10])
    assert Belvane.Belvane_Simulator(0.5, 100.004, 1, 50.126) == "yes"
    # initial_balance twice, max_loss, goal, then the stakes' and the balance's own roundings.
    assert calls[:4] == [(100.004, 2), (100.0, 2), (50.126, 2), (1, 2)]
    assert (95.0, 2) in calls  # the balance after paying the stake of 5.0
    assert (6.0, 2) in calls  # the payout of 12 * 5.0 / 10
    assert all(ndigits == 2 for _, ndigits in calls)


def test_a_missing_global_is_a_name_error(monkeypatch, wheel):
    monkeypatch.delattr(Belvane, "find_bet_amount")
    wheel([])
    with pytest.raises(NameError, match="find_bet_amount"):
        Belvane.Belvane_Simulator(1, 100, 5, 100)


@pytest.mark.parametrize("base_unit", [0, 0.0, -1, -0.5, float("nan")])
def test_base_unit_not_above_zero_is_refused_before_any_spin(wheel, spins, base_unit):
    wheel([])
    with pytest.raises(ValueError, match="base_unit must be greater than 0"):
        Belvane.Belvane_Simulator(base_unit, 100, 5, 100)
    assert spins() == 0


@pytest.mark.parametrize(
    "answers, error",
    [
        ([0, RuntimeError("wheel jammed")], RuntimeError),
        ([None], TypeError),
        (["7"], TypeError),
    ],
)
def test_wheel_failures_end_the_run(wheel, answers, error):
    script = wheel(answers)
    with pytest.raises(error):
        Belvane.Belvane_Simulator(1, 100, 5, 100)
    assert script.left == 0


def test_bet_sizing_failure_ends_the_run(monkeypatch, wheel, spins):
    stakes = iter([10, 10, ArithmeticError("no stake")])

    def failing(*args):
        stake = next(stakes)
        if isinstance(stake, Exception):
            raise stake
        return stake

    monkeypatch.setattr(Belvane, "find_bet_amount", failing)
    wheel([0, 0])
    with pytest.raises(ArithmeticError):
        Belvane.Belvane_Simulator(1, 100, 5, 100)
    assert spins() == 1


@pytest.mark.parametrize("args", [("1", 100, 5, 100), (1, "100", 5, 100), (1, 100, None, 100)])
def test_amounts_that_do_not_combine_raise_type_error(wheel, args):
    wheel([])
    with pytest.raises(TypeError):
        Belvane.Belvane_Simulator(*args)


def test_keywords_and_positions_bind_alike(wheel):
    wheel([10, 10, 10])
    by_name = Belvane.Belvane_Simulator(max_loss=100, goal=5, initial_balance=100, base_unit=1)
    wheel([10, 10, 10])
    assert Belvane.Belvane_Simulator(1, 100, max_loss=100, goal=5) == by_name == "yes"


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((1, 100, 5), {}),
        ((1, 100, 5, 100, 0), {}),
        ((1, 100, 5), {"loss": 100}),
        ((1, 100, 5, 100), {"goal": 5}),
    ],
)
def test_argument_errors_name_the_callable(wheel, spins, args, kwargs):
    wheel([])
    with pytest.raises(TypeError, match="Belvane_Simulator"):
        Belvane.Belvane_Simulator(*args, **kwargs)
    assert spins() == 0


class Amount(float):
    """A float the module cannot treat as a plain machine number."""


def random_case(rng):
    base_unit = rng.choice([0.05, 0.1, 0.25, 0.3, 0.5, 0.7, 1, 2, 1.15, 0.35])
    balance = rng.choice([50, 100, 100.5, 99.99, 250, 73.37])
    goal = rng.choice([1, 5, 10, 12.5, 0.01])
    max_loss = rng.choice([10, 20, 45.5, 60, 100, 150])
    numbers = [rng.randrange(37) for _ in range(rng.randrange(1, 40))]
    return (base_unit, balance, goal, max_loss), numbers


def outcome_and_spins(args, numbers):
    cycle = itertools.cycle(numbers)
    drawn = 0

    def spin_wheel():
        nonlocal drawn
        drawn += 1
        return next(cycle)

    Percentages.spin_wheel = spin_wheel
    return Belvane.Belvane_Simulator(*args), drawn


def test_fast_paths_match_the_generic_ones(monkeypatch, own_find_bet_amount):
    """The module's own bet sizing on machine numbers against a replaced find_bet_amount and
    amounts of a float subclass, both of which take the interpreter's generic path."""
    monkeypatch.setattr(Percentages, "spin_wheel", None)
    rng = random.Random(7)
    for _ in range(300):
        args, numbers = random_case(rng)
        fast = outcome_and_spins(args, numbers)
        monkeypatch.setattr(Belvane, "find_bet_amount", lambda *a: own_find_bet_amount(*a))
        generic = outcome_and_spins(args, numbers)
        monkeypatch.setattr(Belvane, "find_bet_amount", own_find_bet_amount)
        subclassed = outcome_and_spins(tuple(Amount(a) for a in args), numbers)
        assert fast == generic == subclassed, (args, numbers)


def test_float_amounts_compare_as_the_interpreter_sums_them(wheel, spins):
    # After one hit the balance is round(1.1 - 0.5, 2) + 0.6 == 1.2, short of the target
    # 1.1 + 0.1 == 1.2000000000000002; a second hit is needed.
    wheel([10, 10])
    assert Belvane.Belvane_Simulator(0.05, 1.1, 0.1, 1) == "yes"
    assert spins() == 2
