"""The exact chance against Belvane_Simulator itself: runs on a seeded European wheel, enough of
them for a margin of about 0.3 points, must leave the exact chance inside the Wilson interval
of their rate at 99.9% confidence."""

import math
import random
import types

import Belvane
import belvane_odds
import pytest

SETTINGS = {
    "ints": (1, 100, 5, 100),
    "890 states": (0.5, 200, 20, 150),
    "stakes that round": (2.675, 100, 30, 150),
}


def runs_for_margin(chance, margin=0.003):
    return math.ceil(chance * (1 - chance) * (1.959964 / margin) ** 2)


@pytest.mark.parametrize("setting", SETTINGS.values(), ids=SETTINGS.keys())
def test_exact_chance_lies_in_the_interval_of_simulated_runs(setting, monkeypatch):
    chance = belvane_odds.exact_chance(*setting)
    trials = runs_for_margin(chance)
    wheel = random.Random(7)
    monkeypatch.setattr(Belvane, "Percentages", types.SimpleNamespace(spin_wheel=lambda: wheel.randint(0, 36)))
    successes = sum(Belvane.Belvane_Simulator(*setting) == "yes" for _ in range(trials))
    low, high = belvane_odds.wilson_interval(successes, trials, 0.999)
    assert low <= chance <= high
