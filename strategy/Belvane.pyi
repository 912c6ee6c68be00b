# Types of the Belvane strategy module as the host calls it. Amounts are the interpreter's
# numbers as the host passes them (an int stays an int, so `float` here admits both).
from collections.abc import Iterable, Mapping
from typing import Any, Literal

from _typeshed import StrOrBytesPath

# The host's modules, looked up at each use: a host may put objects of its own in their place.
Spinwright: Any
Percentages: Any
Live_Graph: Any

def read_data_from_file(file_path: StrOrBytesPath, /) -> Any: ...
def process_data(data: Mapping[str, Any], /) -> list[int]: ...
def top_ten_streets(dictionnary: Mapping[int, int], /) -> list[int]: ...
def get_flat_numbers_from_streets(street_list: Iterable[int], /) -> list[int]: ...
def Belvane_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: float,
    initial_balance: float,
    goal: float,
    max_loss: float,
    number: Literal[0] | list[int] | list[float],
    to_addr: str,
    version: object,
    liveStats: object,
) -> None: ...
def find_bet_amount(
    Level: int,
    prog: float,
    base_unit: float,
    mode: Literal["Agressive", "Conservative"],
    balance: float,
    initial_balance_1: float,
) -> float: ...
def Belvane_Simulator(base_unit: float, initial_balance: float, goal: float, max_loss: float) -> Literal["yes", "no"]: ...
def Belvane_Percentage(
    base_unit: float, initial_balance: float, goal: float, max_loss: float, username: object, already_checked: object
) -> float: ...
def Belvane_Optimal_Base_Unit(
    casino: str, table: str, currency: str, initial_balance: float, goal: float, max_loss: float, username: object
) -> tuple[Any, float]: ...
