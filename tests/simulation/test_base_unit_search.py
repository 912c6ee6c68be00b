import random
import types

import Belvane
import pytest

NOTICE = "Please wait while calculating the optimal base unit ...\n"
TABLE = ("casino", "table", "EUR")


@pytest.fixture
def scores(monkeypatch):
    """Replaces Belvane_Percentage with a score per candidate, recording its calls."""
    calls = []

    def script(by_candidate):
        def estimate(*args, **kwargs):
            calls.append((args, kwargs))
            return by_candidate[args[0]]

        monkeypatch.setattr(Belvane, "Belvane_Percentage", estimate)
        return calls

    return script


def search(initial_balance=100, goal=5, max_loss=100, username="user"):
    return Belvane.Belvane_Optimal_Base_Unit(*TABLE, initial_balance, goal, max_loss, username)


@pytest.mark.parametrize(
    "candidates, by_candidate, expected",
    [
        ([0.1, 0.2, 0.5], {0.1: 40.0, 0.2: 55.5, 0.5: 55.5}, (0.2, 55.5)),  # tie: the first
        ([0.5, 1, 2], {0.5: 10.0, 1: 12.5, 2: 90.25}, (2, 90.25)),
        ([1, 2, 0.5], {1: 0.0, 2: 0.0, 0.5: 0.0}, (1, 0.0)),  # all zero
        ([50, 1, 2], {1: 0.0, 2: 0.0}, (50, 0.0)),  # the first, although inadmissible
        ([10, 20, 7], {}, (10, 0.0)),  # none admissible: nothing estimated
    ],
)
def test_best_candidate_in_the_host_order(host, scores, candidates, by_candidate, expected):
    host.script("Spinwright", get_base_units=candidates)
    calls = scores(by_candidate)
    assert search() == expected
    assert [args[0] for args, _ in calls] == [c for c in candidates if c in by_candidate]


def test_estimates_get_the_callers_amounts_and_already_checked_true(host, scores):
    host.script("Spinwright", get_base_units=[0.5, 1])
    calls = scores({0.5: 1.0, 1: 2.0})
    search(initial_balance=200, goal=20, max_loss=150, username="someone")
    assert calls == [((0.5, 200, 20, 150, "someone", True), {}), ((1, 200, 20, 150, "someone", True), {})]
    assert all(args[5] is True for args, _ in calls)


@pytest.mark.parametrize(
    "candidate, initial_balance, goal, max_loss, admissible",
    [
        (5, 100, 5, 100, True),  # equal to the goal
        (5.01, 100, 5, 100, False),
        (50, 50, 100, 100, True),  # equal to the balance
        (50.5, 50, 100, 100, False),
        (20, 100, 50, 20, True),  # equal to the loss limit
        (21, 100, 50, 20, False),
    ],
)
def test_admissible_up_to_goal_balance_and_loss_limit(
    host, scores, candidate, initial_balance, goal, max_loss, admissible
):
    host.script("Spinwright", get_base_units=[candidate])
    calls = scores({candidate: 33.0})
    assert search(initial_balance, goal, max_loss) == (candidate, 33.0 if admissible else 0.0)
    assert len(calls) == (1 if admissible else 0)


def test_admissibility_stops_at_the_first_failing_bound(host, scores):
    compared = []

    class Candidate:
        def __le__(self, other):
            compared.append(other)
            return other != "goal"

    host.script("Spinwright", get_base_units=[Candidate()])
    scores({})
    search(initial_balance="balance", goal="goal", max_loss="loss")
    assert compared == ["goal"]


def test_the_host_candidate_object_itself_is_returned(host, scores):
    chosen = 0.25
    candidates = [0.1, chosen]
    host.script("Spinwright", get_base_units=candidates)
    scores({0.1: 1.0, chosen: 2.0})
    unit, _ = search()
    assert unit is chosen


def test_host_calls_and_the_single_progress_line(capsys, host, scores):
    host.script("Spinwright", get_base_units=[0.1, 0.2, 0.5, 1])
    scores({0.1: 1.0, 0.2: 2.0, 0.5: 3.0, 1: 4.0})
    search()
    assert capsys.readouterr().out == NOTICE
    assert host.calls == [("Spinwright", "get_base_units", TABLE, {})]


def test_the_progress_line_comes_before_asking_the_host(monkeypatch, host, scores):
    events = []
    monkeypatch.setattr(Belvane, "print", lambda *args: events.append(args), raising=False)
    host.script("Spinwright", get_base_units=lambda *args: events.append("get_base_units") or [1])
    scores({1: 5.0})
    search()
    assert events == [("Please wait while calculating the optimal base unit ...",), "get_base_units"]


def test_no_candidates_fail_at_max(capsys, host, scores):
    host.script("Spinwright", get_base_units=[])
    calls = scores({})
    with pytest.raises(ValueError):
        search()
    assert calls == []
    assert capsys.readouterr().out == NOTICE


def test_candidates_that_cannot_be_indexed_fail_after_every_estimate(host, scores):
    host.script("Spinwright", get_base_units=lambda *args: (unit for unit in [0.5, 1]))
    calls = scores({0.5: 10.0, 1: 20.0})
    with pytest.raises(TypeError, match="subscriptable"):
        search()
    assert len(calls) == 2


def test_a_failing_host_passes_on(host, scores):
    host.script("Spinwright", get_base_units=host.Answers([ConnectionError("host down")]))
    calls = scores({})
    with pytest.raises(ConnectionError):
        search()
    assert calls == []


def test_a_failing_estimate_ends_the_search(host, scores):
    host.script("Spinwright", get_base_units=[1, 2, 3])
    calls = scores({1: 5.0})  # no score for 2: the estimate raises KeyError
    with pytest.raises(KeyError):
        search()
    assert [args[0] for args, _ in calls] == [1, 2]


def test_a_base_unit_not_above_zero_fails_the_search(host, wheel):
    host.script("Spinwright", get_base_units=[1, 0, 2])
    wheel([0] * 10000)
    with pytest.raises(ValueError, match="base_unit must be greater than 0"):
        search(initial_balance=100, goal=2, max_loss=10)


def test_globals_are_looked_up_at_the_call(monkeypatch, host, scores):
    other_host = types.SimpleNamespace(get_base_units=lambda *args: [0.1, 0.2, 0.5])
    monkeypatch.setattr(Belvane, "Spinwright", other_host)
    monkeypatch.setattr(Belvane, "max", min, raising=False)
    scores({0.1: 40.0, 0.2: 20.0, 0.5: 30.0})
    assert search() == (0.2, 20.0)
    assert host.calls == []


def test_the_real_chain(capsys, host, wheel, spins):
    # Start 100, goal 2, loss limit 10: base unit 1 plays one spin per run (a hit reaches the
    # goal); base unit 2 stakes 20, more than the loss limit, and scores 0.0 without a spin;
    # base unit 3 exceeds the goal and is not estimated.
    numbers = [10] * 1234 + [0] * 8766
    random.Random(5).shuffle(numbers)
    host.script("Spinwright", get_base_units=[2, 1, 3])
    wheel(numbers)
    assert search(initial_balance=100, goal=2, max_loss=10) == (1, 12.34)
    assert spins() == 10000
    assert capsys.readouterr().out == NOTICE


def test_keywords_and_positions_bind_alike(host, scores):
    host.script("Spinwright", get_base_units=[1, 2])
    scores({1: 3.0, 2: 4.0})
    by_name = Belvane.Belvane_Optimal_Base_Unit(
        username="u", max_loss=100, goal=5, initial_balance=100, currency="EUR", table="table", casino="casino"
    )
    assert (
        Belvane.Belvane_Optimal_Base_Unit("casino", "table", "EUR", 100, goal=5, max_loss=100, username="u")
        == by_name
        == (2, 4.0)
    )


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (TABLE + (100, 5, 100), {}),
        (TABLE + (100, 5, 100, "u", 1), {}),
        (TABLE + (100, 5, 100), {"user": "u"}),
    ],
)
def test_argument_errors_name_the_callable(capsys, host, args, kwargs):
    with pytest.raises(TypeError, match="Belvane_Optimal_Base_Unit"):
        Belvane.Belvane_Optimal_Base_Unit(*args, **kwargs)
    assert host.calls == [] and capsys.readouterr().out == ""
