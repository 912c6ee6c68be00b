"""Fixtures of the live run tests: a scripted table with a fake clock and date, and a spy on
the choice of streets."""

import Belvane
import pytest
from clock import Clock, FixedDate
from live_table import Table


@pytest.fixture
def table(host, monkeypatch):
    clock = Clock()
    monkeypatch.setattr(Belvane, "time", clock)
    monkeypatch.setattr(Belvane, "datetime", FixedDate())
    return Table(host, clock)


@pytest.fixture
def rankings(monkeypatch):
    """What each choice of streets gave, in order, through the module global."""
    chosen = []
    real = Belvane.top_ten_streets

    def spy(counts):
        streets = real(counts)
        chosen.append(list(streets))
        return streets

    monkeypatch.setattr(Belvane, "top_ten_streets", spy)
    return chosen
