"""The module's start-up, its namespace and the calling conventions of its callables."""

import builtins
import gc
import os
import subprocess
import sys
import textwrap

import Belvane
import pytest
from processes import python_env

IMPORTED = [
    "Spinwright",
    "time",
    "datetime",
    "os",
    "Percentages",
    "tk",
    "messagebox",
    "iio",
    "pyautogui",
    "json",
    "Button",
    "Controller",
    "Listener",
    "Image",
    "ImageTk",
    "np",
    "Live_Graph",
    "re",
    "math",
    "random",
    "Decimal",
    "Counter",
    "threading",
]
CALLABLES = [
    "read_data_from_file",
    "process_data",
    "top_ten_streets",
    "get_flat_numbers_from_streets",
    "Belvane_Strategy",
    "find_bet_amount",
    "Belvane_Simulator",
    "Belvane_Percentage",
    "Belvane_Optimal_Base_Unit",
]
PARAMETERS = {
    "Belvane_Strategy": [
        "casino",
        "table",
        "currency",
        "base_unit",
        "initial_balance",
        "goal",
        "max_loss",
        "number",
        "to_addr",
        "version",
        "liveStats",
    ],
    "find_bet_amount": ["Level", "prog", "base_unit", "mode", "balance", "initial_balance_1"],
    "Belvane_Simulator": ["base_unit", "initial_balance", "goal", "max_loss"],
    "Belvane_Percentage": ["base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked"],
    "Belvane_Optimal_Base_Unit": ["casino", "table", "currency", "initial_balance", "goal", "max_loss", "username"],
}


def run_python(code, *folders, env=None, timeout=60):
    """Runs code in a fresh interpreter with the host fakes importable, and `folders` ahead of them."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=python_env(*folders, **(env or {})),
        timeout=timeout,
    )


def test_globals_are_bound_in_import_order_then_the_callables():
    names = [name for name in vars(Belvane) if not name.startswith("__")]
    assert names == IMPORTED + CALLABLES


def test_imported_globals_are_the_modules_and_names_asked_for():
    import collections
    import datetime
    import decimal
    import tkinter
    import tkinter.messagebox

    import imageio.v3
    import numpy
    from PIL import Image, ImageTk
    from pynput import mouse

    assert Belvane.iio is imageio.v3
    assert Belvane.datetime is datetime.datetime
    assert Belvane.tk is tkinter
    assert Belvane.messagebox is tkinter.messagebox
    assert Belvane.np is numpy
    assert (Belvane.Button, Belvane.Controller, Belvane.Listener) == (mouse.Button, mouse.Controller, mouse.Listener)
    assert (Belvane.Image, Belvane.ImageTk) == (Image, ImageTk)
    assert (Belvane.Decimal, Belvane.Counter) == (decimal.Decimal, collections.Counter)


def test_only_one_callable_has_a_docstring():
    assert Belvane.__doc__ is None
    docs = {name: getattr(Belvane, name).__doc__ for name in CALLABLES}
    assert docs.pop("get_flat_numbers_from_streets") == (
        "\n    Given a list of street numbers, return a flat list of all corresponding roulette numbers.\n    "
    )
    assert set(docs.values()) == {None}


def test_callables_are_plain_module_functions():
    for name in CALLABLES:
        fn = getattr(Belvane, name)
        assert fn.__self__ is Belvane and fn.__module__ == "Belvane" and fn.__name__ == name


@pytest.mark.parametrize("name", CALLABLES[:4])
@pytest.mark.parametrize("args, kwargs", [((), {}), ((1, 2), {}), ((), {"x": 1}), ((1,), {"x": 1})])
def test_small_callables_take_one_positional_argument(name, args, kwargs):
    if name == "read_data_from_file" and kwargs:
        kwargs = {"file_path": "x"}
    with pytest.raises(TypeError, match=name):
        getattr(Belvane, name)(*args, **kwargs)


@pytest.mark.parametrize("name", list(PARAMETERS))
def test_larger_callables_refuse_bad_calls_naming_themselves(name, host):
    fn = getattr(Belvane, name)
    params = PARAMETERS[name]
    values = list(range(len(params)))
    refused = [
        ((), {}),
        (values[:-1], {}),
        (values + [0], {}),
        (values, {params[0]: 0}),
        (values[:-1], {"nonsense": 0}),
        ((), dict(zip(params[:-1], values))),
    ]
    for args, kwargs in refused:
        with pytest.raises(TypeError, match=name):
            fn(*args, **kwargs)
    assert host.calls == []


def test_parameters_by_position_or_name_in_any_order_agree():
    args = [3, 3, 0.5, "Agressive", 90, 100]
    names = PARAMETERS["find_bet_amount"]
    expected = Belvane.find_bet_amount(*args)
    assert Belvane.find_bet_amount(**dict(reversed(list(zip(names, args))))) == expected
    assert Belvane.find_bet_amount(*args[:2], **dict(zip(names[2:], args[2:]))) == expected


def test_globals_are_looked_up_at_each_use(monkeypatch, tmp_path):
    path = tmp_path / "data.json"
    path.write_text('{"a": 1}')
    assert Belvane.read_data_from_file(str(path)) == {"a": 1}

    class FakeJson:
        @staticmethod
        def load(f):
            return "replaced"

    monkeypatch.setattr(Belvane, "json", FakeJson)
    assert Belvane.read_data_from_file(str(path)) == "replaced"
    monkeypatch.undo()

    # A module global shadows the built-in of the same name, and its removal unshadows it.
    monkeypatch.setattr(Belvane, "round", lambda x, n: ("rounded", x, n), raising=False)
    assert Belvane.find_bet_amount(1, 3, 1, "Agressive", 0, 0) == ("rounded", 10, 2)
    monkeypatch.undo()
    assert Belvane.find_bet_amount(1, 3, 1, "Agressive", 0, 0) == 10

    monkeypatch.delattr(Belvane, "os")
    with pytest.raises(NameError, match="name 'os' is not defined") as raised:
        Belvane.read_data_from_file(str(path))
    assert raised.value.name == "os"


def test_only_the_init_function_is_exported():
    result = subprocess.run(
        ["nm", "-D", "--defined-only", Belvane.__file__], capture_output=True, text=True, check=True
    )
    symbols = [line.split()[-1] for line in result.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_Belvane"]


def test_import_does_nothing_but_bind():
    result = run_python("""
        import sys, threading, host_script
        before = threading.active_count()
        import Belvane
        print(host_script.calls, threading.active_count() - before)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["[]", "0"]


IMPORT_STATEMENTS = """
import Spinwright
import time
from datetime import datetime
import os
import Percentages
import tkinter as tk
from tkinter import messagebox
import imageio.v3 as iio
import pyautogui
import json
from pynput.mouse import Button, Controller, Listener
from PIL import Image, ImageTk
import numpy as np
import Live_Graph
import re
import math
import random
from decimal import Decimal
from collections import Counter
import threading
"""


def test_each_import_calls_dunder_import_as_the_statement_does():
    # The name, the module's globals as globals and locals, the fromlist (None for a plain
    # import) and the level, for the module and for the same statements run as Python.
    result = run_python(f"""
        import builtins
        calls = []
        real = builtins.__import__
        def recording(name, globals=None, locals=None, fromlist=(), level=0):
            if globals is not None and globals.get("__name__") in ("Belvane", "reference"):
                calls.append((globals["__name__"], name, repr(fromlist), level, locals is globals))
            return real(name, globals, locals, fromlist, level)
        builtins.__import__ = recording
        import Belvane
        exec({IMPORT_STATEMENTS!r}, {{"__name__": "reference"}})
        builtins.__import__ = real
        module = [call[1:] for call in calls if call[0] == "Belvane"]
        reference = [call[1:] for call in calls if call[0] == "reference"]
        print(len(module), module == reference)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["20", "True"]


def test_module_lives_once_per_process():
    result = run_python(
        """
        import importlib.util, _testcapi, _xxsubinterpreters as interpreters
        import Belvane
        import Belvane as again
        assert again is Belvane
        try:
            importlib.util.module_from_spec(Belvane.__spec__)
        except RuntimeError as e:
            print("second module:", type(e).__name__)
        probe = "try:\\n import Belvane\\nexcept ImportError as e:\\n print('subinterpreter: ImportError')\\n"
        _testcapi.run_in_subinterp(probe)
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import Belvane")
        except interpreters.RunFailedError as e:
            print("isolated:", "ImportError" in str(e))
    """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "second module: RuntimeError",
        "subinterpreter: ImportError",
        "isolated: True",
    ]


# Module objects that never became the live one, with what they print: each leaves the next
# import free.
NEVER_LIVE = {
    "created and dropped": (
        """
        m = importlib.util.module_from_spec(importlib.util.find_spec("Belvane"))
        del m
    """,
        [],
    ),
    "interrupted between create and exec": (
        """
        loader = importlib.machinery.ExtensionFileLoader
        def interrupted(self, module):
            raise KeyboardInterrupt
        loader.exec_module, kept = interrupted, loader.exec_module
        try:
            import Belvane
        except KeyboardInterrupt:
            print("interrupted")
        loader.exec_module = kept
    """,
        ["interrupted"],
    ),
    "created twice, the second executed and dropped": (
        """
        spec = importlib.util.find_spec("Belvane")
        first = importlib.util.module_from_spec(spec)
        second = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(second)
        try:
            spec.loader.exec_module(first)
        except RuntimeError as e:
            print(e)
        del first, second
        gc.collect()
    """,
        ["Belvane can be initialised only once per process"],
    ),
}


@pytest.mark.parametrize("before, printed", NEVER_LIVE.values(), ids=NEVER_LIVE.keys())
def test_a_module_that_is_not_live_leaves_the_import_free(before, printed):
    result = run_python(
        "import gc, importlib.machinery, importlib.util\n"
        + textwrap.dedent(before)
        + ("import Belvane\nprint(Belvane.find_bet_amount(2, 3, 1, 'Agressive', 0, 0))\n")
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == printed + ["30"]


SUBINTERPRETER_IMPORT = """if 1:
    import sys, types
    # numpy loads once per process: the subinterpreter imports stand-ins of what needs it.
    for name in ("numpy", "imageio", "imageio.v3"):
        sys.modules[name] = types.ModuleType(name)
    sys.modules["imageio"].v3 = sys.modules["imageio.v3"]
    import Belvane
    print("subinterpreter:", Belvane.find_bet_amount(3, 3, 1, "Agressive", 0, 0))
"""


def test_an_ended_subinterpreter_leaves_the_module_to_the_next():
    result = run_python(f"""
        import _xxsubinterpreters as interpreters
        def in_subinterpreter():
            interp = interpreters.create(isolated=False)
            try:
                interpreters.run_string(interp, {SUBINTERPRETER_IMPORT!r})
            except interpreters.RunFailedError as e:
                print("subinterpreter:", e)
            finally:
                interpreters.destroy(interp)
        in_subinterpreter()
        in_subinterpreter()
        import Belvane
        print("main:", Belvane.find_bet_amount(2, 3, 1, "Agressive", 0, 0))
        in_subinterpreter()
    """)
    assert result.returncode == 0, result.stderr
    assert "Exception ignored" not in result.stderr
    assert result.stdout.splitlines() == [
        "subinterpreter: 60",
        "subinterpreter: 60",
        "main: 30",
        "subinterpreter: <class 'ImportError'>: Belvane is already loaded by another interpreter of this process",
    ]


@pytest.mark.parametrize("package", ["imageio", "numpy", "pyautogui", "pynput", "PIL"])
def test_a_missing_package_fails_the_import(package):
    result = run_python(f"""
        import sys
        class Missing:
            def find_spec(self, name, path=None, target=None):
                if name.split(".")[0] == {package!r}:
                    raise ModuleNotFoundError(f"No module named {{name!r}}", name=name)
        sys.meta_path.insert(0, Missing())
        try:
            import Belvane
        except ImportError as e:
            print(type(e).__name__, e.name, "Belvane" in sys.modules)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["ModuleNotFoundError", package, "False"]


def test_a_failing_step_aborts_and_a_later_import_starts_again(tmp_path):
    (tmp_path / "Percentages.py").write_text(
        textwrap.dedent("""
        import os
        if os.environ.get("FAIL_ONCE") == "yes":
            os.environ["FAIL_ONCE"] = "no"
            raise LookupError("wheel not ready")
        def spin_wheel():
            return 7
    """)
    )
    result = run_python(
        """
        import sys
        try:
            import Belvane
        except LookupError as e:
            print("first:", e, "Belvane" in sys.modules, "pyautogui" in sys.modules)
        import Belvane
        print("second:", Belvane.Percentages.spin_wheel(), callable(Belvane.Belvane_Optimal_Base_Unit))
    """,
        tmp_path,
        env={"FAIL_ONCE": "yes"},
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["first: wheel not ready False False", "second: 7 True"]


def test_a_failed_start_kept_alive_still_leaves_the_import_free(tmp_path):
    # The host module that fails keeps the half-built module alive: its mark goes all the same.
    (tmp_path / "Percentages.py").write_text(
        textwrap.dedent("""
        import builtins, os, sys
        if os.environ.get("FAIL_ONCE") == "yes":
            os.environ["FAIL_ONCE"] = "no"
            builtins.half_built = sys.modules["Belvane"]
            raise LookupError("wheel not ready")
        def spin_wheel():
            return 7
    """)
    )
    result = run_python(
        """
        import builtins
        try:
            import Belvane
        except LookupError:
            pass
        import Belvane
        print(Belvane is not builtins.half_built, Belvane.Percentages.spin_wheel())
    """,
        tmp_path,
        env={"FAIL_ONCE": "yes"},
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "7"]


def test_a_missing_name_is_the_interpreters_import_error(tmp_path):
    (tmp_path / "datetime.py").write_text("")
    result = run_python(
        """
        import sys
        sys.modules.pop("datetime", None)
        try:
            import Belvane
        except ImportError as e:
            print(str(e).split(" (")[0], "|", e.name)
    """,
        tmp_path,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "cannot import name 'datetime' from 'datetime' | datetime"


def test_a_collected_module_is_torn_down_cleanly_and_can_be_imported_again():
    # The collector clears the module (and frees its dict) before it frees the module itself.
    result = run_python(
        """
        import gc, sys
        import Belvane
        kept = Belvane.top_ten_streets
        del sys.modules["Belvane"], Belvane
        gc.collect()
        print(kept({1: 1, 2: 2}))
        del kept
        gc.collect()
        import Belvane
        print(Belvane.top_ten_streets({3: 1, 4: 2}))
        Belvane.kept = Belvane.get_flat_numbers_from_streets
    """,
        env={"PYTHONMALLOC": "debug"} if not os.environ.get("BELVANE_SANITIZED") else {},
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["[2,", "1]", "[4,", "3]"]


def test_the_collector_sees_what_the_module_state_holds():
    # The built-ins and the built-in round that the module keeps, beside its dict.
    referents = gc.get_referents(Belvane)
    assert any(r is vars(Belvane) for r in referents)
    assert any(r is vars(builtins) for r in referents)
    assert any(r is builtins.round for r in referents)


@pytest.mark.parametrize(
    "module, call",
    [
        ("Belvane", "Belvane.Belvane_Simulator(0.5, 100.0, 5, 100)"),
        ("belvane_odds", "belvane_odds.exact_chance(1, 100, 5, 100)"),
        ("belvane_odds", "belvane_odds.live_odds(1, 100, 5, 100, [2], 100)"),
    ],
)
def test_a_round_put_in_place_of_the_built_in_before_import_is_the_one_called(module, call):
    # The machine rounding stands for the interpreter's own round only, however early a host
    # replaced it.
    result = run_python(f"""
        import builtins
        real = builtins.round
        calls = []
        def recording_round(x, n=None):
            calls.append(x)
            return real(x, n)
        builtins.round = recording_round
        import Percentages
        Percentages.spin_wheel = iter([10] * 1000).__next__
        import {module}
        {call}
        print(len(calls))
    """)
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) > 0
