"""The exact odds against every spin sequence of the simulated run, and against the run's chain
solved in plain Python, for every kind of number the simulator can be given."""

import math
import types
from fractions import Fraction

import Belvane
import belvane_odds
import numpy as np
import odds_reference as ref
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st
from run_reference import simulate

# Small settings whose runs can all be enumerated: ints, floats that round on entry, ties of
# the rounding, the floor met with equality, goals met at once, limits below the first stake.
SMALL = {
    "ints": (1, 100, 5, 30),
    "ints, loss limit of the whole balance": (1, 100, 5, 100),
    "floor met with equality": (0.5, 50, 10, 20),
    "short goal": (0.5, 50, 3, 20),
    "balance rounded on entry": (0.3, 20.004, 1.5, 12.7),
    "balance that is a rounding tie": (0.25, 10.125, 0.75, 9),
    "stakes that round": (2.675, 100, 30, 150),
    "cents": (0.07, 5, 0.5, 3),
    "goal 0": (1, 100, 0, 100),
    "negative goal": (1, 100, -1, 50),
    "loss limit below the first stake": (1, 100, 5, 9),
    "negative loss limit": (1, 100, 5, -10),
}


def enumerate_odds(setting, simulator):
    """Chance, expected balance, expected balance of misses and expected spins, summed over
    every spin sequence of the run."""
    runs = list(ref.every_run(lambda wheel: simulator(*setting, wheel)))
    weights = [ref.probability(sequence) for sequence, _ in runs]
    misses = [(w, result) for w, (_, result) in zip(weights, runs) if result[0] == "no"]
    return (
        sum(w for w, (_, result) in zip(weights, runs) if result[0] == "yes"),
        sum(w * result[1] for w, (_, result) in zip(weights, runs)),
        sum(w * r[1] for w, r in misses) / sum(w for w, _ in misses) if misses else math.nan,
        sum(w * len(sequence) for w, (sequence, _) in zip(weights, runs)),
    )


@pytest.mark.parametrize("setting", SMALL.values(), ids=SMALL.keys())
def test_exact_chance_is_the_sum_over_every_spin_sequence(setting):
    chance, balance, miss_balance, spins = enumerate_odds(setting, simulate)
    odds = belvane_odds.run_odds(*setting)
    assert belvane_odds.exact_chance(*setting) == odds.chance
    assert odds.chance == pytest.approx(chance, abs=1e-12)
    assert odds.expected_balance == pytest.approx(balance, rel=1e-12)
    assert odds.expected_balance_if_missed == pytest.approx(miss_balance, rel=1e-12, nan_ok=True)
    assert odds.expected_spins == pytest.approx(spins, rel=1e-12)


@pytest.fixture
def belvane_simulator(monkeypatch):
    """Belvane_Simulator with its wheel answering from a script."""

    def run(base_unit, initial_balance, goal, max_loss, spin_wheel):
        monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=spin_wheel))
        return Belvane.Belvane_Simulator(base_unit, initial_balance, goal, max_loss)

    return run


@pytest.mark.parametrize("setting", SMALL.values(), ids=SMALL.keys())
def test_exact_chance_is_the_sum_over_every_spin_sequence_of_belvane_simulator(setting, belvane_simulator):
    runs = dict(ref.every_run(lambda wheel: belvane_simulator(*setting, wheel)))
    chance = sum(ref.probability(sequence) for sequence, result in runs.items() if result == "yes")
    assert belvane_odds.exact_chance(*setting) == pytest.approx(chance, abs=1e-12)
    # The reference plays every sequence as the simulator does.
    assert runs == {sequence: result[0] for sequence, result in ref.every_run(lambda wheel: simulate(*setting, wheel))}


# Settings too large to enumerate, among them those whose state counts docs/odds.md quotes.
MEDIUM = {
    "55 states": ((1, 100, 5, 100), 55),
    "890 states": ((0.5, 200, 20, 150), 890),
    "hits that change nothing": ((0.001, 1, 0.05, 0.5), None),
    "int base unit, float balance": ((2, 1000.5, 100, 900), None),
}


@pytest.mark.parametrize("setting, states", MEDIUM.values(), ids=MEDIUM.keys())
def test_run_odds_is_the_chain_solved_in_python(setting, states):
    expected = ref.chain(*setting)
    assert tuple(belvane_odds._walk_run_odds(*setting)) == expected
    assert tuple(belvane_odds.run_odds(*setting))[:4] == pytest.approx(expected[:4], rel=1e-12, nan_ok=True)
    if states is not None:
        assert expected[4] == states


def test_large_setting_reaches_88191_states():
    odds = belvane_odds._walk_run_odds(0.1, 1000, 10, 500)
    assert odds.states == 88191
    assert tuple(odds) == ref.chain(0.1, 1000, 10, 500)


@pytest.mark.parametrize("p", [0.0, 0.1, 0.5, 18 / 37, 0.999, 1.0])
def test_hit_probability(p):
    setting = (0.5, 50, 10, 20)
    expected = ref.chain(*setting, p=p)
    assert tuple(belvane_odds._walk_run_odds(*setting, hit_probability=p)) == pytest.approx(expected, nan_ok=True)
    assert tuple(belvane_odds.run_odds(*setting, hit_probability=p))[:4] == pytest.approx(
        expected[:4], rel=1e-12, abs=1e-15, nan_ok=True
    )


class SubFloat(float):
    pass


class SubInt(int):
    pass


# The machine-number path against the generic one, which computes on the objects: a float or
# int subclass takes the generic path and computes the very same values.
FAST_AND_GENERIC = {
    "floats": ((0.1, 1000, 10, 500), SubFloat),
    "ints": ((1, 100, 5, 100), SubInt),
    "ints beyond 2**53": ((2**60, 2**70, 5 * 2**60, 100 * 2**60), SubInt),
    "rounding ties": ((0.125, 2.675, 1.005, 2.5), SubFloat),
    "large floats": ((3e10, 1e13, 5e11, 9e12), SubFloat),
}


@pytest.mark.parametrize("setting, kind", FAST_AND_GENERIC.values(), ids=FAST_AND_GENERIC.keys())
def test_fast_path_equals_generic_path(setting, kind):
    fast = belvane_odds._walk_run_odds(*setting)
    generic = belvane_odds.run_odds(*map(kind, setting))
    assert tuple(generic) == pytest.approx(tuple(fast), rel=0, abs=0, nan_ok=True)


@settings(max_examples=300, deadline=None)
@given(
    base_unit=st.floats(0.001, 20),
    initial_balance=st.floats(-10, 1e15),
    goal_units=st.floats(-1, 12),
    loss_units=st.floats(-1, 80),
)
@example(base_unit=0.125, initial_balance=2.675, goal_units=3, loss_units=20)
@example(base_unit=0.105, initial_balance=1.005, goal_units=5, loss_units=30)
@example(base_unit=1, initial_balance=8796093022207.995, goal_units=4, loss_units=40)
@example(base_unit=1, initial_balance=8796093022208.005, goal_units=4, loss_units=40)
@example(base_unit=0.0005, initial_balance=0.015, goal_units=50, loss_units=60)
def test_fast_path_equals_generic_path_on_any_floats(base_unit, initial_balance, goal_units, loss_units):
    setting = (base_unit, initial_balance, goal_units * base_unit, loss_units * base_unit)
    fast = belvane_odds._walk_run_odds(*setting)
    generic = belvane_odds.run_odds(*map(SubFloat, setting))
    assert tuple(generic) == pytest.approx(tuple(fast), rel=0, abs=0, nan_ok=True)


# Ints that doubles hold take the machine path; those they do not take the generic path at the
# start or, when a run's int balance leaves them, from there. Other real types compute as they
# do in the simulator, numpy's own rounding included.
OTHER_NUMBERS = {
    "ints beyond 2**53 that doubles hold": (2**60, 2**70, 5 * 2**60, 100 * 2**60),
    "ints that doubles do not hold": (1, 2**53 + 1, 5, 100),
    "int balance leaving what doubles hold": (1, 2**54, 5, 100),
    "fractions": (Fraction(1, 3), Fraction(301, 3), Fraction(5), Fraction(70)),
    "numpy floats": (np.float64(0.35), np.float64(100.005), np.float64(5.5), np.float64(40)),
    "numpy float32": (np.float32(0.35), np.float32(100.1), np.float32(5.5), np.float32(40)),
    "bools and ints": (True, 100, 5, 30),
}


@pytest.mark.parametrize("setting", OTHER_NUMBERS.values(), ids=OTHER_NUMBERS.keys())
def test_other_number_types_compute_as_the_simulator(setting):
    assert tuple(belvane_odds.run_odds(*setting)) == pytest.approx(ref.chain(*setting), rel=0, abs=0)
