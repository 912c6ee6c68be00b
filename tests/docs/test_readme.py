"""The README's table of return values covers every callable of the three modules, and the
performance page's settings have the states it gives."""

import inspect
import re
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


def test_the_benchmarks_settings_have_the_states_the_performance_page_gives():
    page = (ROOT / "docs" / "performance.md").read_text()
    table = page.split("\n## Exact odds against the estimate\n", 1)[1].split("\n## ", 1)[0]
    rows = re.findall(r"^\| `(exact_chance|live_odds)`: ([^|]*?) \| ([\d,]+) \|", table, re.M)
    assert {call for call, _, _ in rows} == {"exact_chance", "live_odds"}
    for call, setting, states in rows:
        amounts = re.match(r"([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)", setting).groups()
        args = [float(x) if "." in x else int(x) for x in amounts]
        if call == "live_odds":
            progression, limit = re.search(r"progression ([\d,]+), table limit (\d+)$", setting).groups()
            args += [progression, int(limit)]
            odds = belvane_odds.live_odds(*args)
        else:
            odds = belvane_odds.run_odds(*args)
        assert odds.states == int(states.replace(",", "")), setting
