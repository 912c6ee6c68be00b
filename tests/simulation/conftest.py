import Belvane
import pytest


@pytest.fixture
def wheel(host):
    """Scripts the host's simulated wheel: wheel([0, 10, ...]) answers those numbers in turn
    and fails the test if more are drawn."""

    def script(numbers):
        answers = host.Answers(numbers)
        host.script("Percentages", spin_wheel=answers)
        return answers

    return script


@pytest.fixture
def spins(host):
    """How many spins have been drawn from the host's wheel so far."""
    return lambda: host.names("Percentages").count("spin_wheel")


@pytest.fixture
def one_spin_run():
    """Base unit 1, start 100, goal 2, loss limit 10: every run draws exactly one spin. A hit
    (100 - 10 + 12 = 102) reaches the goal; after a miss (90) the level-2 stake of 30 no
    longer fits above the floor of 90."""
    return (1, 100, 2, 10)


@pytest.fixture
def own_find_bet_amount():
    return Belvane.find_bet_amount
