"""The installed stubs as a host's type checker sees them: mypy accepts a host script that calls
the modules as they are documented, and refuses each of the mistakes below at its own line."""

import re
import subprocess
import sys

import pytest

PRELUDE = """\
import datetime
import math
import time
from decimal import Decimal
from fractions import Fraction

import Belvane
import belvane_odds


class Clock:
    def __init__(self) -> None:
        self.now = 0.0

    def time(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        self.now += seconds


class Stopwatch:
    def time(self) -> float:
        return 0.0


class FixedDate:
    def now(self) -> datetime.datetime:
        return datetime.datetime(2025, 3, 5)


progression = Belvane.process_data({"Belvane_progs": "2,2,3"})
"""

HOST = (
    PRELUDE
    + """
Belvane.time = Clock()
Belvane.time = time
Belvane.datetime = datetime.datetime
Belvane.datetime = FixedDate()

odds = belvane_odds.live_odds(0.2, 500, 40, 250, progression, 100)
won: float = odds.won
best, chance = belvane_odds.best_live_base_unit([Fraction(1, 5), Fraction(1, 2)], 500, 40, 250, progression,
                                                math.inf)
chosen: Fraction = best
belvane_odds.live_odds(Fraction(1, 5), Fraction(500), 40, 250, (2, Fraction(5, 2), 3.0), Fraction(100))
belvane_odds.live_odds(0.2, 500, 40, 250, [2.5, 3.0], 100)
belvane_odds.exact_chance(Fraction(1, 2), 100, 5, 50, hit_probability=Fraction(30, 37))
low, high = belvane_odds.wilson_interval(7043, 10000, Fraction(99, 100))
ladder: list[float] = belvane_odds.live_stakes(0.2, progression, 5)
exact_ladder: list[Fraction] = belvane_odds.live_stakes(Fraction(1, 5), (2, 2, 3), 5)

stake: float = Belvane.find_bet_amount(2, 3, 1, "Agressive", 100, 100)
exact_stake = Belvane.find_bet_amount(Level=3, prog=3, base_unit=Fraction(1, 2), mode="Conservative",
                                      balance=Fraction(95), initial_balance_1=100)
percent: float = Belvane.Belvane_Percentage(Fraction(1, 2), 100, 5, 50, "player", True)
Belvane.Belvane_Strategy("Casino", "T1", "EUR", Fraction(1, 5), 500, 40, 250, progression, "p@example.org", "v2",
                         False)
Belvane.Belvane_Strategy("Casino", "T1", "EUR", 0.2, 500, 40, 250, 0, "p@example.org", "v2", True)
"""
)

# Each mistake, and the start of the error that mypy must give for its line.
MISTAKES = {
    "misspelt mode": (
        'Belvane.find_bet_amount(2, 3, 1, "Aggressive", 100, 100)',
        'No overload variant of "find_bet_amount" matches',
    ),
    "a clock that cannot sleep": ("Belvane.time = Stopwatch()", "Incompatible types in assignment"),
    "a range for a progression": (
        "belvane_odds.live_odds(0.2, 500, 40, 250, range(1, 4), 100)",
        'Argument 5 to "live_odds" has incompatible type "range"',
    ),
    "a tuple for the live run's number": (
        'Belvane.Belvane_Strategy("C", "T1", "EUR", 1, 100, 10, 50, (2, 3), "p@example.org", "v2", False)',
        'Argument 8 to "Belvane_Strategy" has incompatible type "tuple[int, int]"',
    ),
    "a table limit as text": (
        'belvane_odds.live_odds(0.2, 500, 40, 250, "2,2,3", "100")',
        'Argument 6 to "live_odds" has incompatible type "str"',
    ),
    "a decimal amount for the odds": (
        'belvane_odds.exact_chance(Decimal("0.5"), 100, 5, 50)',
        'Argument 1 to "exact_chance" has incompatible type "Decimal"',
    ),
    "a missing argument": (
        'Belvane.Belvane_Percentage(0.5, 100, 5, 50, "player")',
        'Missing positional argument "already_checked"',
    ),
    "a chance taken for an int": (
        "whole: int = belvane_odds.exact_chance(1, 100, 5, 100)",
        "Incompatible types in assignment",
    ),
}


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """mypy's errors on the host script and on a script of the mistakes, one to a line:
    {(script, line): [messages]}."""
    folder = tmp_path_factory.mktemp("host_types")
    (folder / "host.py").write_text(HOST)
    (folder / "mistakes.py").write_text(PRELUDE + "\n" + "\n".join(code for code, _ in MISTAKES.values()) + "\n")
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-error-summary",
            "--cache-dir",
            str(folder / "cache"),
            "host.py",
            "mistakes.py",
        ],
        cwd=folder,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.stderr == ""
    errors = {}
    for line in done.stdout.splitlines():
        found = re.match(r"(\w+)\.py:(\d+): error: (.*)", line)
        if found:
            errors.setdefault((found[1], int(found[2])), []).append(found[3])
    return errors


def test_the_host_script_type_checks(mypy_errors):
    assert {place: messages for place, messages in mypy_errors.items() if place[0] == "host"} == {}


@pytest.mark.parametrize("mistake", MISTAKES)
def test_each_mistake_is_refused_at_its_line(mypy_errors, mistake):
    line = PRELUDE.count("\n") + 2 + list(MISTAKES).index(mistake)
    messages = mypy_errors.get(("mistakes", line), [])
    assert any(message.startswith(MISTAKES[mistake][1]) for message in messages), messages


def test_no_mistake_is_refused_anywhere_else(mypy_errors):
    first = PRELUDE.count("\n") + 2
    lines = {line for script, line in mypy_errors if script == "mistakes"}
    assert lines == set(range(first, first + len(MISTAKES)))
