import builtins
import random

import Belvane
import Percentages
import pytest
from counting_wheel import CountingWheel
from run_reference import Namespace

NOTICE = "Please wait while calculating the probability ...\n"


def scripted_runs(outcomes):
    """A replacement Belvane_Simulator answering the outcomes in turn, recording its calls."""
    answers = iter(outcomes)
    calls = []

    def simulator(*args, **kwargs):
        calls.append((args, kwargs))
        answer = next(answers)
        if isinstance(answer, Exception):
            raise answer
        return answer

    simulator.calls = calls
    return simulator


@pytest.mark.parametrize(
    "yes_count, expected",
    [
        (0, 0.0),
        (1, 0.01),
        (50, 0.5),
        (999, 9.99),
        (5000, 50.0),
        (9999, 99.99),
        (10000, 100.0),
    ],
)
def test_share_of_runs_in_percent(monkeypatch, yes_count, expected):
    simulator = scripted_runs(["yes"] * yes_count + ["no"] * (10000 - yes_count))
    monkeypatch.setattr(Belvane, "Belvane_Simulator", simulator)
    result = Belvane.Belvane_Percentage(0.5, 200, 20, 150, "user", True)
    assert repr(result) == repr(expected)
    assert len(simulator.calls) == 10000
    assert all(call == ((0.5, 200, 20, 150), {}) for call in simulator.calls)


@pytest.mark.parametrize("answer", ["Yes", "yes ", True, 1, None, b"yes"])
def test_only_the_string_yes_counts(monkeypatch, answer):
    monkeypatch.setattr(Belvane, "Belvane_Simulator", scripted_runs([answer] * 10000))
    assert Belvane.Belvane_Percentage(1, 100, 5, 100, "user", True) == 0.0


def test_an_equality_that_is_not_a_bool_is_added_as_it_is(monkeypatch):
    class Half:
        def __eq__(self, other):
            return 0.5

    monkeypatch.setattr(Belvane, "Belvane_Simulator", scripted_runs([Half()] * 10000))
    assert Belvane.Belvane_Percentage(1, 100, 5, 100, "user", True) == 50.0


class Equals:
    """An answer whose equality with "yes" is the number given."""

    def __init__(self, number):
        self.number = number

    def __eq__(self, other):
        return self.number


# Where the count stops being an int, the order of the additions shows in the float sum.
MIXED_ANSWERS = {
    "a float after bools": ["yes"] * 3 + [Equals(1e16)] + ["yes", "no"] * 4998,
    "a float first": [Equals(0.1)] + ["yes"] * 9999,
    "an int among bools": ["yes"] * 10 + [Equals(2**60)] + ["yes"] * 9989,
    "bools after a float": ["no"] * 5000 + [Equals(0.5)] + ["yes"] * 4999,
}


@pytest.mark.parametrize("answers", MIXED_ANSWERS.values(), ids=MIXED_ANSWERS.keys())
def test_outcomes_are_added_one_by_one_in_order(monkeypatch, answers):
    reference = Namespace(None)
    reference.Belvane_Simulator = scripted_runs(answers)
    monkeypatch.setattr(Belvane, "Belvane_Simulator", scripted_runs(answers))
    got = Belvane.Belvane_Percentage(1, 100, 5, 100, "user", True)
    assert repr(got) == repr(reference.Belvane_Percentage(1, 100, 5, 100, "user", True))


def test_the_real_runs_are_counted(wheel, spins, one_spin_run):
    numbers = [10] * 999 + [0] * 9001
    random.Random(3).shuffle(numbers)
    wheel(numbers)
    assert Belvane.Belvane_Percentage(*one_spin_run, "user", True) == 9.99
    assert spins() == 10000


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1, 100, 0, 100), 100.0),  # goal 0: every run says yes at once
        ((1, 100, -3, 100), 100.0),
        ((1, 100, 5, 9), 0.0),  # the first stake of 10 never fits
    ],
)
def test_runs_without_spins(wheel, spins, args, expected):
    wheel([])
    result = Belvane.Belvane_Percentage(*args, "user", True)
    assert type(result) is float and result == expected
    assert spins() == 0


@pytest.mark.parametrize(
    "already_checked, printed",
    [
        (True, ""),
        (1, ""),
        ("x", ""),
        ([0], ""),
        (False, NOTICE),
        (0, NOTICE),
        (None, NOTICE),
        ("", NOTICE),
        ([], NOTICE),
    ],
)
def test_progress_line_unless_already_checked(capsys, already_checked, printed):
    Belvane.Belvane_Percentage(1, 100, 0, 100, "user", already_checked)
    assert capsys.readouterr().out == printed


def test_progress_line_goes_through_print_before_the_first_run(monkeypatch):
    events = []
    monkeypatch.setattr(Belvane, "print", lambda *args: events.append(("print", args)), raising=False)

    def simulator(*args):
        events.append("run")
        return "no"

    monkeypatch.setattr(Belvane, "Belvane_Simulator", simulator)
    Belvane.Belvane_Percentage(1, 100, 5, 100, "user", False)
    assert events[0] == ("print", ("Please wait while calculating the probability ...",))
    assert events[1:] == ["run"] * 10000


def test_an_undecidable_already_checked_fails_before_anything(monkeypatch):
    class Ambiguous:
        def __bool__(self):
            raise ValueError("ambiguous truth")

    simulator = scripted_runs([])
    monkeypatch.setattr(Belvane, "Belvane_Simulator", simulator)
    with pytest.raises(ValueError, match="ambiguous truth"):
        Belvane.Belvane_Percentage(1, 100, 5, 100, "user", Ambiguous())
    assert simulator.calls == []


def test_a_failing_run_ends_the_estimate(monkeypatch):
    simulator = scripted_runs(["yes", "no", LookupError("no table"), "yes"])
    monkeypatch.setattr(Belvane, "Belvane_Simulator", simulator)
    with pytest.raises(LookupError, match="no table"):
        Belvane.Belvane_Percentage(1, 100, 5, 100, "user", True)
    assert len(simulator.calls) == 3


def test_a_base_unit_not_above_zero_is_refused(wheel, spins):
    wheel([])
    with pytest.raises(ValueError, match="base_unit must be greater than 0"):
        Belvane.Belvane_Percentage(0, 100, 5, 100, "user", True)
    assert spins() == 0


def test_the_final_rounding_uses_the_global_round(monkeypatch):
    calls = []

    def recording_round(number, ndigits=None):
        calls.append((number, ndigits))
        return builtins.round(number, ndigits)

    monkeypatch.setattr(Belvane, "Belvane_Simulator", scripted_runs(["yes"] * 1234 + ["no"] * 8766))
    monkeypatch.setattr(Belvane, "round", recording_round, raising=False)
    assert Belvane.Belvane_Percentage(1, 100, 5, 100, "user", True) == 12.34
    assert calls == [(1234 * 100 / 10000, 2)]


def estimate_and_spins(monkeypatch, args, numbers):
    wheel = CountingWheel(numbers)
    monkeypatch.setattr(Percentages, "spin_wheel", wheel)
    return Belvane.Belvane_Percentage(*args, "user", True), wheel.spins


@pytest.mark.parametrize("args", [(1, 100, 5, 100), (0.5, 200, 20, 150), (0.3, 73.37, 12.5, 45.5)])
def test_fast_estimate_matches_the_generic_chain(monkeypatch, args):
    """The module's own simulator and bet sizing against pass-through replacements of both,
    which take the generic path at every call."""
    numbers = random.Random(11).choices(range(37), k=997)
    fast = estimate_and_spins(monkeypatch, args, numbers)
    own_simulator, own_find_bet_amount = Belvane.Belvane_Simulator, Belvane.find_bet_amount
    monkeypatch.setattr(Belvane, "Belvane_Simulator", lambda *a: own_simulator(*a))
    monkeypatch.setattr(Belvane, "find_bet_amount", lambda *a: own_find_bet_amount(*a))
    generic = estimate_and_spins(monkeypatch, args, numbers)
    assert fast == generic
    assert 0 < fast[0] < 100


def test_bet_sizing_replaced_during_an_estimate_takes_over(monkeypatch, own_find_bet_amount):
    """The stakes the runs share are only used while the module's own bet sizing is the one
    in use: a replacement from the 500th spin on gets every later call."""
    drawn = 0
    replaced_calls = 0

    def replacement(*args):
        nonlocal replaced_calls
        replaced_calls += 1
        return own_find_bet_amount(*args)

    def spin_wheel():
        nonlocal drawn
        drawn += 1
        if drawn == 500:
            monkeypatch.setattr(Belvane, "find_bet_amount", replacement)
        return 0

    monkeypatch.setattr(Percentages, "spin_wheel", spin_wheel)
    # Every run: a miss at level 1, then the level-2 stake does not fit (two spins' worth of
    # calls: loop test, stake, loop test).
    assert Belvane.Belvane_Percentage(1, 100, 5, 30, "user", True) == 0.0
    assert drawn == 10000
    # From the 500th spin's stake on: its own run's last loop test, then 3 calls per run.
    assert replaced_calls == 2 + 3 * (10000 - 500)


def test_keywords_and_positions_bind_alike(wheel):
    by_name = Belvane.Belvane_Percentage(
        already_checked=True, username="u", max_loss=100, goal=0, initial_balance=100, base_unit=1
    )
    assert Belvane.Belvane_Percentage(1, 100, 0, 100, username="u", already_checked=True) == by_name


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((1, 100, 0, 100, "u"), {}),
        ((1, 100, 0, 100, "u", True, 0), {}),
        ((1, 100, 0, 100, "u"), {"checked": True}),
    ],
)
def test_argument_errors_name_the_callable(capsys, args, kwargs):
    with pytest.raises(TypeError, match="Belvane_Percentage"):
        Belvane.Belvane_Percentage(*args, **kwargs)
    assert capsys.readouterr().out == ""
