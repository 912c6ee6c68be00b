"""An error of a number type's own operation, or of the truth of its comparison's result,
reaches the caller of the generic paths as itself: the same exception as the rule written in
Python raises, at the same point of the run, the very object the operation raised, never a
SystemError."""

import itertools
import types

import Belvane
import pytest
from odd_objects import NUMBER_OPERATIONS, OddNumber
from run_reference import Namespace


def outcome(fn, *args):
    """("returned", type, repr) or ("raised", type, message); a SystemError fails the test. An
    odd number returned is told by its repr: its own equality may be the failing operation."""
    try:
        value = fn(*args)
        return "returned", type(value), repr(value)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001 - both sides must fail alike
        return "raised", type(e), str(e)


def held_against_reference(module_call, reference_call, make_args):
    """Both sides on arguments made afresh (each its own OddNumbers): the same outcome, and the
    module's error, where it raised one of the odd number's, the last one that number raised."""
    raised = []
    args = make_args(raised)
    try:
        value = module_call(*args)
        got = "returned", type(value), repr(value)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001
        got = "raised", type(e), str(e)
        if raised:
            assert e is raised[-1]
    expected = outcome(reference_call, *make_args([]))
    assert got == expected
    return got


def odd_at(values, position, fails):
    def make(raised):
        args = list(values)
        args[position] = OddNumber(args[position], fails, raised)
        return args

    return make


STAKE_SETTINGS = {
    # Level, prog, base_unit, mode, balance, initial_balance_1
    "level 1": (1, 3, 1, "Agressive", 90, 100),
    "aggressive": (3, 3, 1, "Agressive", 90, 100),
    "conservative over the cap": (3, 3, 1, "Conservative", 75, 100),
    "conservative, tenths": (3, 3, 1, "Conservative", 95, 100),
    "conservative, hundredths": (3, 3, 0.05, "Conservative", 99.67, 100),
}


@pytest.mark.parametrize("fails", NUMBER_OPERATIONS)
@pytest.mark.parametrize("setting", STAKE_SETTINGS.values(), ids=STAKE_SETTINGS.keys())
def test_find_bet_amount(setting, fails):
    reference = Namespace(None).find_bet_amount
    raising = 0
    for position in (0, 1, 2, 4, 5):
        got = held_against_reference(Belvane.find_bet_amount, reference, odd_at(setting, position, fails))
        raising += got[0] == "raised"
    # Every setting computes with its numbers: an operation that fails somewhere is reached.
    if fails in ("mul", "round"):
        assert raising


SPINS = [0, 10, 10, 20, 35, 30, 0, 0, 4, 33]


def both_runs(monkeypatch, name, make_args, numbers):
    """name (Belvane_Simulator or Belvane_Percentage) on both sides: the outcome, then the
    spins each drew."""
    raised = []
    counts = []
    outcomes = []
    for side in ("module", "reference"):
        wheel = numbers(raised if side == "module" else [])
        count = [0]

        def spin_wheel(wheel=wheel, count=count):
            count[0] += 1
            return next(wheel)

        host = types.SimpleNamespace(spin_wheel=spin_wheel)
        if side == "module":
            monkeypatch.setattr(Belvane, "Percentages", host)
            fn = getattr(Belvane, name)
        else:
            fn = getattr(Namespace(host), name)
        args = make_args(raised if side == "module" else [])
        try:
            value = fn(*args)
            got = "returned", type(value), repr(value)
        except SystemError:
            raise
        except Exception as e:  # noqa: BLE001
            got = "raised", type(e), str(e)
            if side == "module" and raised:
                assert e is raised[-1]
        outcomes.append(got)
        counts.append(count[0])
    assert outcomes[0] == outcomes[1] and counts[0] == counts[1]
    return outcomes[0]


def plain_spins(_raised):
    return itertools.cycle(SPINS)


RUN_ARGS = (1, 100, 5, 100)


@pytest.mark.parametrize("fails", NUMBER_OPERATIONS)
@pytest.mark.parametrize("position", range(4), ids=["base_unit", "initial_balance", "goal", "max_loss"])
def test_the_simulator_on_an_odd_argument(monkeypatch, position, fails):
    got = both_runs(monkeypatch, "Belvane_Simulator", odd_at(RUN_ARGS, position, fails), plain_spins)
    if fails in ("round", "bool"):
        assert got[0] == "raised"


def odd_spins_from(first, fails):
    """Plain numbers, then from spin `first` on OddNumbers of the same numbers."""

    def make(raised):
        for i, n in enumerate(itertools.cycle(SPINS)):
            yield OddNumber(n, fails, raised) if i + 1 >= first else n

    return make


@pytest.mark.parametrize("fails", NUMBER_OPERATIONS)
def test_the_simulator_on_an_odd_spin(monkeypatch, fails):
    # The third spin is a hit: the hit test, then the payout's comparison with the highest balance.
    got = both_runs(monkeypatch, "Belvane_Simulator", lambda raised: RUN_ARGS, odd_spins_from(3, fails))
    assert (got[0] == "raised") == (fails in ("le", "ge", "bool"))


# One spin a run (see the one_spin_run fixture): the run of spin 40 meets the first odd spin.
ONE_SPIN_RUN = (1, 100, 2, 10, "user", True)


@pytest.mark.parametrize("fails", ["le", "ge", "bool", "add"])
def test_an_estimate_ends_at_the_first_odd_spin_that_fails(monkeypatch, fails):
    got = both_runs(monkeypatch, "Belvane_Percentage", lambda raised: ONE_SPIN_RUN, odd_spins_from(40, fails))
    assert got[0] == ("returned" if fails == "add" else "raised")


@pytest.mark.parametrize("fails", ["mul", "round", "ge", "lt", "bool"])
def test_an_estimate_on_an_odd_base_unit(monkeypatch, fails):
    got = both_runs(monkeypatch, "Belvane_Percentage", odd_at(ONE_SPIN_RUN, 0, fails), plain_spins)
    assert got[0] == "raised"
