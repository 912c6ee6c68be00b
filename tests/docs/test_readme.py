"""The README's table of return values covers every callable of the three modules."""

import inspect
from pathlib import Path

import Belvane
import belvane_odds

ROOT = Path(__file__).parents[2]


def test_every_callable_is_in_the_table_of_return_values():
    section = (ROOT / "README.md").read_text().split("\n## What the callables return\n", 1)[1].split("\n## ", 1)[0]
    # The private callables (the odds' state-by-state solver, for tests) are no interface.
    names = {
        module.__name__: [
            name
            for name, value in vars(module).items()
            if inspect.isbuiltin(value) and value.__module__ == module.__name__ and not name.startswith("_")
        ]
        for module in (Belvane, belvane_odds)
    }
    assert names["Belvane"] and names["belvane_odds"]  # the filter finds the callables at all
    missing = [name for name in names["Belvane"] if f"`{name}(" not in section]
    missing += [name for name in names["belvane_odds"] if f"`belvane_odds.{name}(" not in section]
    assert missing == []
    # The installer is not imported here, since its import edits the host's files.
    assert "`Add_strategy_Belvane`: its five callables" in section
