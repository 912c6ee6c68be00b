"""The exact chance against the simulated run itself: runs on a seeded European wheel, enough of
them for a margin of about 0.3 points, must leave the exact chance inside the Wilson interval
of their rate at 99.9% confidence."""
import math
import random

import pytest

import belvane_odds
import odds_reference as ref

SETTINGS = {
    "ints": (1, 100, 5, 100),
    "floor met with equality": (0.5, 50, 10, 20),
    "stakes that round": (2.675, 100, 30, 150),
}


def runs_for_margin(chance, margin=0.003):
    return math.ceil(chance * (1 - chance) * (1.959964 / margin) ** 2)


@pytest.mark.parametrize("setting", SETTINGS.values(), ids=SETTINGS.keys())
def test_exact_chance_lies_in_the_interval_of_simulated_runs(setting):
    chance = belvane_odds.exact_chance(*setting)
    trials = runs_for_margin(chance)
    wheel = random.Random(7).randint
    successes = sum(ref.simulate(*setting, lambda: wheel(0, 36))[0] == "yes" for _ in range(trials))
    low, high = belvane_odds.wilson_interval(successes, trials, 0.999)
    assert low <= chance <= high
