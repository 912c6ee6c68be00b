# Types of the exact odds module. Amounts are real numbers (int, float, or any numbers.Real).
from collections.abc import Iterable
from fractions import Fraction
from numbers import Real
from typing import Final, Literal, NamedTuple, TypeVar, overload

_Amount = float | Real
# A caller's own number, handed back in its type.
_Number = TypeVar("_Number", bound=float | Real)
# The multipliers as a list or a tuple (no other sequence), or the text that the host's form saves.
_Progression = str | list[int] | list[float] | list[Fraction] | tuple[_Amount, ...]

MAX_STATES: Final[int]

class TooLarge(ValueError):
    needed: int | None
    limit: int
    unit: Literal["states", "bytes"]
    solver: Literal["convolutions", "kernel", "stretches", "walk"]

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
    expected_balance_if_won: float = ...
    expected_balance_if_lost: float = ...
    expected_balance_if_table_limit: float = ...
    expected_balance_if_tied: float = ...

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
@overload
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
    criterion: Literal["won", "expected_balance"] = "won",
    max_loss_if_lost: _Amount | None = None,
    skip_too_large: Literal[False] = False,
    threads: int | None = None,
) -> tuple[_Number, float]: ...
@overload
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
    criterion: Literal["won", "expected_balance"] = "won",
    max_loss_if_lost: _Amount | None = None,
    skip_too_large: Literal[True],
    threads: int | None = None,
) -> tuple[_Number, float, list[_Number]]: ...
def wilson_interval(successes: int, trials: int, confidence: _Amount = 0.95) -> tuple[float, float]: ...
