# Types of the exact odds module. Amounts are real numbers (int, float, or any numbers.Real).
from collections.abc import Iterable
from fractions import Fraction
from numbers import Real
from typing import Final, NamedTuple, TypeVar

_Amount = float | Real
# A caller's own number, handed back in its type.
_Number = TypeVar("_Number", bound=float | Real)
# The multipliers as a list or a tuple (no other sequence), or the text that the host's form saves.
_Progression = str | list[int] | list[float] | list[Fraction] | tuple[_Amount, ...]

MAX_STATES: Final[int]

class Odds(NamedTuple):
    chance: float
    expected_balance: float
    expected_balance_if_missed: float
    expected_spins: float
    states: int

class LiveOdds(NamedTuple):
    won: float
    lost: float
    table_limit: _Amount
    tied: float
    expected_balance: float
    expected_spins: float
    states: int

def exact_chance(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    *,
    hit_probability: _Amount = 0.8108108108108109,
    max_states: int = 2000000000,
) -> float: ...
def run_odds(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    *,
    hit_probability: _Amount = 0.8108108108108109,
    max_states: int = 2000000000,
) -> Odds: ...
def live_odds(
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    progression: _Progression,
    table_limit: _Amount,
    *,
    hit_probability: _Amount = 0.8108108108108109,
    max_states: int = 2000000000,
) -> LiveOdds: ...
def live_stakes(base_unit: _Number, progression: _Progression, levels: int) -> list[_Number]: ...
def best_live_base_unit(
    candidates: Iterable[_Number],
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    progression: _Progression,
    table_limit: _Amount,
    *,
    hit_probability: _Amount = 0.8108108108108109,
    max_states: int = 2000000000,
) -> tuple[_Number, float]: ...
def wilson_interval(successes: int, trials: int, confidence: _Amount = 0.95) -> tuple[float, float]: ...
