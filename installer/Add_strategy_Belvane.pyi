# Types of the installer module. Importing it installs the strategy into the host's page and
# script; these are the attributes it leaves and the callables it offers.
import os as os
import sys as sys
from collections.abc import Sequence

from _typeshed import StrOrBytesPath

def add_code_after_line(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: StrOrBytesPath, code_to_add: str, target_line: str) -> None: ...
def delete_blocks_from_html_file(file_path: StrOrBytesPath, start_markers: Sequence[str]) -> None: ...
def delete_blocks_from_js_file(file_path: StrOrBytesPath, start_markers: Sequence[str]) -> None: ...

code1: str
code2: str
code3: str
code4: str
# None when sys._MEIPASS is set to something that is no folder path: nothing was installed.
base_path: str | os.PathLike[str] | None
file_path_html: str | None
file_path_js: str | None
