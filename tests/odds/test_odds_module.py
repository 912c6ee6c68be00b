"""The belvane_odds module as an extension: what it exports, its instances, its round."""

import builtins
import importlib.util
import shutil
import subprocess

import belvane_odds
import odds_reference as ref
import pytest


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", belvane_odds.__file__], check=True, capture_output=True, text=True
    ).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit_belvane_odds"]


def test_a_second_instance_of_the_module_works_on_its_own():
    spec = importlib.util.find_spec("belvane_odds")
    other = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(other)
    assert other is not belvane_odds and other.Odds is not belvane_odds.Odds
    assert other.LiveOdds is not belvane_odds.LiveOdds
    assert tuple(other.run_odds(0.5, 200, 20, 150)) == tuple(belvane_odds.run_odds(0.5, 200, 20, 150))
    setting = (0.5, 200, 20, 150, "2,3", 20)
    # Each instance has its own nan, which compares unequal to any other float.
    assert repr(other.live_odds(*setting)) == repr(belvane_odds.live_odds(*setting))


def test_the_round_in_use_is_the_one_named_round_in_the_builtins(monkeypatch):
    # The simulator looks round up by name; a replaced built-in changes its stakes, and this
    # module's chain follows it.
    builtin_round = builtins.round
    monkeypatch.setattr(builtins, "round", lambda x, n: builtin_round(x, n - 1))
    setting = (0.33, 50, 5, 20)
    expected = ref.chain(*setting)
    assert tuple(belvane_odds.run_odds(*setting)) == expected
    monkeypatch.undo()
    assert tuple(belvane_odds.run_odds(*setting)) != expected
