"""Fixtures of the live run tests: a scripted table with a fake clock and date, and a spy on
the choice of streets."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

import Belvane  # noqa: E402
from clock import Clock, FixedDate  # noqa: E402
from live_table import Table  # noqa: E402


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
