"""docs/host-interface.md against the module: its table of operations is read and compared with
what the fake host recorded in a full run of every callable, so the document cannot drift from
the code."""

import ast
import builtins
import json
import re
from fractions import Fraction
from pathlib import Path
from types import SimpleNamespace

import Belvane
import pytest
from clock import Clock, FixedDate
from host_script import Answers
from live_table import LOSS, WIN, Table, spin

ROOT = Path(__file__).parents[2]

DOC = ROOT / "docs" / "host-interface.md"
# The fakes record the graph object's operations under the class that made it.
RECORDED_AS = {"LiveGraph": "graph"}
NOT_HOST = {"time", "datetime"}


def section_of(title):
    return DOC.read_text().split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]


def documented_operations():
    """Operation -> (positional arguments, keyword names, callers), as the table states them."""
    operations = {}
    for row in section_of("Operations").splitlines():
        if not row.startswith("| `"):
            continue
        name, arguments, callers = (cell.strip() for cell in row.strip("| ").split(" | ")[:3])
        items = [] if arguments == "none" else arguments.strip("`").split(", ")
        positional = [item for item in items if "=" not in item]
        keywords = sorted(item.split("=")[0] for item in items if "=" in item)
        assert name not in operations, f"{name} is in the table twice"
        operations[name.strip("`")] = (positional, keywords, set(re.findall(r"`(\w+)`", callers)))
    return operations


def literal(item):
    try:
        return True, ast.literal_eval(item)
    except (ValueError, SyntaxError):
        return False, None


@pytest.fixture
def full_runs(host, monkeypatch, tmp_path):
    """Every callable called once with arguments that reach all of its host operations; for
    each, its arguments and the host calls it made."""
    monkeypatch.setattr(Belvane, "time", Clock())
    monkeypatch.setattr(Belvane, "datetime", FixedDate())
    monkeypatch.setenv("APPDATA", str(tmp_path))
    (tmp_path / "Vantor_Roulette").mkdir()
    form = tmp_path / "Vantor_Roulette" / "form_data.txt"
    form.write_text(json.dumps({"Belvane_progs": "5"}))
    runs = {}

    def record(name, call, **args):
        start = len(host.calls)
        call(**args)
        runs[name] = (args, host.calls[start:])

    # A lit table, the graph, both ways of placing (a plan with a doubling in the middle), and
    # a report: a loss, then two wins back to the goal.
    table = Table(host, Belvane.time)
    plan = ([5, 0], [0, 1])
    table.script(
        [spin(LOSS), spin(WIN), spin(WIN)], is_light=(True, False), plan=Answers(["Old way", plan, plan, "Old way"])
    )
    strategy_args = dict(
        casino="Casino",
        table="T1",
        currency="EUR",
        base_unit=1,
        initial_balance=100.004,
        goal=1.99,
        max_loss=100,
        number=0,
        to_addr="player@example.org",
        version="v2",
        liveStats=True,
    )
    record("Belvane_Strategy", table.run, **strategy_args)

    host.script("Percentages", spin_wheel=10)
    host.script("Spinwright", get_base_units=[1, 2])
    estimate = dict(base_unit=1, initial_balance=100, goal=2, max_loss=10)
    record("Belvane_Simulator", Belvane.Belvane_Simulator, **estimate)
    record("Belvane_Percentage", Belvane.Belvane_Percentage, **estimate, username="u", already_checked=True)
    record(
        "Belvane_Optimal_Base_Unit",
        Belvane.Belvane_Optimal_Base_Unit,
        casino="Casino",
        table="T1",
        currency="EUR",
        initial_balance=100,
        goal=2,
        max_loss=10,
        username="u",
    )
    form.write_text(json.dumps({"Belvane_progs": "2"}))
    for name, arg in [
        ("read_data_from_file", str(form)),
        ("process_data", {"Belvane_progs": "2"}),
        ("top_ten_streets", {1: 0}),
        ("get_flat_numbers_from_streets", [1]),
    ]:
        record(name, lambda arg: getattr(Belvane, name)(arg), arg=arg)
    record(
        "find_bet_amount",
        Belvane.find_bet_amount,
        Level=2,
        prog=3,
        base_unit=1,
        mode="Agressive",
        balance=100,
        initial_balance_1=100,
    )
    return runs


def host_calls(calls):
    for module, op, args, kwargs in calls:
        if module not in NOT_HOST:
            yield f"{RECORDED_AS.get(module, module)}.{op}", args, kwargs


def test_the_table_names_every_operation_and_who_calls_it(full_runs):
    documented = documented_operations()
    callers = {}
    for callable_name, (_, calls) in full_runs.items():
        for op, _, _ in host_calls(calls):
            callers.setdefault(op, set()).add(callable_name)
    assert {op: by for op, (_, _, by) in documented.items()} == callers


def test_every_call_has_the_documented_arguments(full_runs):
    documented = documented_operations()
    for caller_args, calls in full_runs.values():
        for op, args, kwargs in host_calls(calls):
            positional, keywords, _ = documented[op]
            assert len(args) == len(positional) and sorted(kwargs) == keywords, (op, args, kwargs)
            for item, value in zip(positional, args):
                is_literal, expected = literal(item)
                if is_literal:
                    assert value == expected and type(value) is type(expected), (op, item, value)
                elif item in caller_args:
                    # The caller's own object, not a copy or a rounding of it.
                    assert value is caller_args[item], (op, item, value)


def test_the_refusal_shows_the_documented_box_waits_for_it_and_ends_the_process(host, monkeypatch):
    # The standard modules it uses, replaced by recorders; the real box and exit are in
    # tests/live_run/test_live_refusal.py.
    journal = []

    class Root:
        def __getattr__(self, name):
            return lambda *args: journal.append((name, *args))

    def showerror(*args, **kwargs):
        journal.append(("showerror", *args, sorted(kwargs)))

    monkeypatch.setattr(Belvane, "tk", SimpleNamespace(Tk=Root))
    monkeypatch.setattr(Belvane, "messagebox", SimpleNamespace(showerror=showerror))
    monkeypatch.setattr(Belvane, "time", SimpleNamespace(sleep=lambda seconds: journal.append(("sleep", seconds))))
    monkeypatch.setattr(Belvane, "os", SimpleNamespace(_exit=lambda status: journal.append(("_exit", status))))
    environment = section_of("Environment").split('"Stake_us"', 1)[1]
    title, message = re.findall(r'"([^"]*)"', environment)[:2]
    assert Belvane.Belvane_Strategy("Stake_us", "T1", "USD", 1, 100, 10, 50, 0, "p@example.org", "v2", True) is None
    assert journal == [
        ("withdraw",),
        ("attributes", "-topmost", True),
        ("showerror", title, message, ["parent"]),
        ("sleep", 1),
        ("destroy",),
        ("_exit", 0),
    ]
    assert host.calls == []


def test_without_appdata_the_saved_form_fails_with_the_interpreters_type_error(host, monkeypatch):
    monkeypatch.delenv("APPDATA", raising=False)
    with pytest.raises(TypeError, match="not NoneType"):
        Belvane.Belvane_Strategy("Casino", "T1", "EUR", 1, 100, 10, 100, 0, "player@example.org", "v2", False)
    assert host.calls == []


def first_cells(title, starts):
    """The first two cells of each row of the section's table that starts with `starts`."""
    return [
        tuple(cell.strip() for cell in row.strip("| ").split(" | ")[:2])
        for row in section_of(title).splitlines()
        if row.startswith(starts)
    ]


def test_each_documented_global_is_one_of_the_module_and_each_built_in_is_not():
    named = [re.findall(r"`(\w+)`", names) for names, _ in first_cells("The module globals a host may replace", "| `")]
    assert all(name in vars(Belvane) for names in named for name in names)
    text = section_of("The module globals a host may replace")
    built_ins = re.findall(r"`(\w+)`", text.split("The built-ins ", 1)[1].split(" are looked up", 1)[0])
    assert len(built_ins) == 8
    assert all(hasattr(builtins, name) and name not in vars(Belvane) for name in built_ins)


@pytest.mark.parametrize(
    "call, result", first_cells("`find_bet_amount`: the simulated run's stake", "| `find_bet_amount(")
)
def test_each_worked_stake_is_what_find_bet_amount_gives(call, result):
    names = {"find_bet_amount": Belvane.find_bet_amount, "Fraction": Fraction}
    if result == "`UnboundLocalError`":
        with pytest.raises(UnboundLocalError):
            eval(call.strip("`"), names)
        return
    value, expected = eval(call.strip("`"), names), eval(result.strip("`"), names)
    assert value == expected and type(value) is type(expected)
