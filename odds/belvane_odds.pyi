# Types of the exact odds module. Amounts are real numbers (int, float, or any numbers.Real).
from typing import Final, final

from _typeshed import structseq

MAX_STATES: Final[int]

@final
class Odds(structseq[float], tuple[float, float, float, float, int]):
    __match_args__: Final = ("chance", "expected_balance", "expected_balance_if_missed", "expected_spins", "states")
    @property
    def chance(self) -> float: ...
    @property
    def expected_balance(self) -> float: ...
    @property
    def expected_balance_if_missed(self) -> float: ...
    @property
    def expected_spins(self) -> float: ...
    @property
    def states(self) -> int: ...

def exact_chance(
    base_unit: float, initial_balance: float, goal: float, max_loss: float, *, hit_probability: float = 0.8108108108108109
) -> float: ...
def run_odds(
    base_unit: float, initial_balance: float, goal: float, max_loss: float, *, hit_probability: float = 0.8108108108108109
) -> Odds: ...
def wilson_interval(successes: int, trials: int, confidence: float = 0.95) -> tuple[float, float]: ...
