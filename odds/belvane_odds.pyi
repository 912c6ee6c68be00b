# Types of the exact odds module. Amounts are real numbers (int, float, or any numbers.Real).
from collections.abc import Iterable
from typing import Final, NamedTuple, TypeVar

_Amount = TypeVar("_Amount", bound=float)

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
    table_limit: float
    tied: float
    expected_balance: float
    expected_spins: float
    states: int

def exact_chance(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    *,
    hit_probability: float = 0.8108108108108109,
    max_states: int = 2000000,
) -> float: ...
def run_odds(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    *,
    hit_probability: float = 0.8108108108108109,
    max_states: int = 2000000,
) -> Odds: ...
def live_odds(
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    progression: str | list[float] | tuple[float, ...],
    table_limit: float,
    *,
    hit_probability: float = 0.8108108108108109,
    max_states: int = 2000000,
) -> LiveOdds: ...
def live_stakes(base_unit: _Amount, progression: str | list[float] | tuple[float, ...], levels: int) -> list[_Amount]: ...
def best_live_base_unit(
    candidates: Iterable[_Amount],
    initial_balance: float,
    goal: float,
    max_loss: float,
    progression: str | list[float] | tuple[float, ...],
    table_limit: float,
    *,
    hit_probability: float = 0.8108108108108109,
    max_states: int = 2000000,
) -> tuple[_Amount, float]: ...
def wilson_interval(successes: int, trials: int, confidence: float = 0.95) -> tuple[float, float]: ...
