# Types of the Belvane strategy module as the host calls it. Amounts are real numbers as the
# host passes them: ints, floats, fractions, any numbers.Real (an int stays an int).
import datetime as _datetime
import json as json
import math as math
import os as os
import tkinter as tk
from collections.abc import Iterable, Mapping
from fractions import Fraction
from numbers import Real
from tkinter import messagebox as messagebox
from typing import Any, Literal, Protocol, overload

from _typeshed import StrOrBytesPath

_Amount = float | Real
_Mode = Literal["Agressive", "Conservative"]

class _Clock(Protocol):
    def time(self) -> float: ...
    def sleep(self, seconds: float, /) -> object: ...

class _Day(Protocol):
    def strftime(self, format: str, /) -> object: ...

class _Moment(Protocol):
    def date(self) -> _Day: ...

class _Calendar(Protocol):
    def now(self) -> _Moment: ...

# The module's globals, looked up at each use: a host may put objects of its own in their place
# (`Belvane.time = clock`, any object with `time()` and `sleep(seconds)`).
Spinwright: Any
Percentages: Any
Live_Graph: Any
time: _Clock
datetime: type[_datetime.datetime] | _Calendar

def read_data_from_file(file_path: StrOrBytesPath, /) -> Any: ...
def process_data(data: Mapping[str, Any], /) -> list[int]: ...
def top_ten_streets(dictionnary: Mapping[int, int], /) -> list[int]: ...
def get_flat_numbers_from_streets(street_list: Iterable[int], /) -> list[int]: ...
def Belvane_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: _Amount,
    initial_balance: _Amount,
    goal: _Amount,
    max_loss: _Amount,
    number: Literal[0] | list[int] | list[float] | list[Fraction],
    to_addr: str,
    version: object,
    liveStats: object,
) -> None: ...
@overload
def find_bet_amount(
    Level: int, prog: float, base_unit: float, mode: _Mode, balance: float, initial_balance_1: float
) -> float: ...
@overload
def find_bet_amount(
    Level: int, prog: _Amount, base_unit: _Amount, mode: _Mode, balance: _Amount, initial_balance_1: _Amount
) -> _Amount: ...
def Belvane_Simulator(base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount) -> Literal["yes", "no"]: ...
def Belvane_Percentage(
    base_unit: _Amount, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, username: object, already_checked: object
) -> float: ...
def Belvane_Optimal_Base_Unit(
    casino: str, table: str, currency: str, initial_balance: _Amount, goal: _Amount, max_loss: _Amount, username: object
) -> tuple[Any, float]: ...
