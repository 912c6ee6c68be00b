import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

from demo.clock import SimulatedClock  # noqa: E402
from demo.table import LiveTable  # noqa: E402


class ScriptedWheel:
    """Deals the given numbers in turn, then zeros."""

    def __init__(self, numbers):
        self.numbers = list(numbers)

    def spin(self):
        return self.numbers.pop(0) if self.numbers else 0


@pytest.fixture
def make_table():
    def make(board, spins, balance=100, street_limit=50):
        return LiveTable(SimulatedClock(1000.0), ScriptedWheel(list(board) + list(spins)), balance, street_limit)
    return make
