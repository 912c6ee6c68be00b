"""The host exits while one of its daemon threads is inside a call of ours: the process ends
as it would with the same loop in Python, with status 0. The interpreter ends such a thread
when it takes the interpreter's lock back during finalization, which it does only where it runs
Python code or waits for the lock: every case keeps its call doing that, in Python code of its
arguments or of the host's modules, in file reads and writes, or in both."""

import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

# A child process for every case, each ended at its exit.
pytestmark = pytest.mark.slow

TESTS = Path(__file__).resolve().parent.parent
SAMPLE = TESTS / "host_interface"

CHILD = """
import importlib, json, os, sys, threading, time
from fractions import Fraction
folder = {folder!r}

def busy():
    # Bytecode with a backward jump: a point where the thread may let the lock go and take it back.
    for _ in range(100):
        pass

{setup}

started = threading.Event()

def loop():
    started.set()
    while True:
        {call}

thread = threading.Thread(target=loop, daemon=True)
thread.start()
started.wait()
time.sleep(0.3)
# A call that raised would have ended the thread before the exit, and tested nothing.
assert thread.is_alive()
"""

STRATEGY = """
import Belvane, Percentages, Spinwright, host_script, random
host_script.calls = []  # never read: a loop would fill it
rng = random.Random(1)
def wheel():
    busy()
    return rng.randrange(37)
Percentages.spin_wheel = wheel
Spinwright.get_base_units = lambda casino, table, currency: [0.01, 0.02]
"""

INSTALLER = """
sys._MEIPASS = folder
import Add_strategy_Belvane as installer
page = os.path.join(folder, "page.txt")
with open(page, "w") as f:
    f.write("anchor\\n1\\n2\\n3\\n")
"""

ODDS = """
import belvane_odds
class Confidence(Fraction):
    def __float__(self):
        busy()
        return 0.95
"""

CASES = {
    "a loop in Python": ("", "busy()"),
    "read_data_from_file": (
        STRATEGY + "form = os.path.join(folder, 'form_data.txt')\n"
        "with open(form, 'w') as f:\n    json.dump({'Belvane_progs': '2,2,3'}, f)",
        "Belvane.read_data_from_file(form)",
    ),
    "process_data": (
        STRATEGY + "class Form(dict):\n    def get(self, key):\n        busy()\n        return '2, 2, 3'",
        "Belvane.process_data(Form())",
    ),
    "top_ten_streets": (
        STRATEGY + "class Count(int):\n    def __lt__(self, other):\n        busy()\n"
        "        return int(self) < int(other)\ncounts = {s: Count(s % 5) for s in range(1, 13)}",
        "Belvane.top_ten_streets(counts)",
    ),
    "get_flat_numbers_from_streets": (
        STRATEGY + "def streets():\n    for s in range(1, 11):\n        busy()\n        yield s",
        "Belvane.get_flat_numbers_from_streets(streets())",
    ),
    # The table stays lit: the run waits, asking the host again and again.
    "Belvane_Strategy": (
        STRATEGY + "Spinwright.is_light = lambda casino, table: busy() or True\n"
        "Spinwright.mute = Spinwright.speak_message = lambda *args: None\n"
        "class Clock:\n    time = staticmethod(time.time)\n"
        "    sleep = staticmethod(lambda seconds: busy())\nBelvane.time = Clock",
        "Belvane.Belvane_Strategy('c', 't', 'EUR', 0.1, 100, 50, 50, [1, 2], 'a@b.c', 'v', False)",
    ),
    "find_bet_amount": (
        STRATEGY,
        "Belvane.find_bet_amount(5, 3, Fraction(1, 10), 'Conservative', Fraction(100), Fraction(120))",
    ),
    "Belvane_Simulator": (STRATEGY, "Belvane.Belvane_Simulator(0.01, 100, 10**6, 100)"),
    "Belvane_Percentage": (STRATEGY, "Belvane.Belvane_Percentage(0.01, 100, 10**6, 100, 'u', True)"),
    "Belvane_Optimal_Base_Unit": (STRATEGY, "Belvane.Belvane_Optimal_Base_Unit('c', 't', 'EUR', 100, 10**6, 100, 'u')"),
    "the installer's import": (
        INSTALLER,
        "sys.modules.pop('Add_strategy_Belvane'); importlib.import_module('Add_strategy_Belvane')",
    ),
    "add_code_after_line": (INSTALLER, "installer.add_code_after_line(page, 'x\\n', 'anchor')"),
    "add_code_after_two_lines": (INSTALLER, "installer.add_code_after_two_lines(page, 'x\\n', 'anchor')"),
    "add_code_after_three_lines": (INSTALLER, "installer.add_code_after_three_lines(page, 'x\\n', 'anchor')"),
    "delete_blocks_from_html_file": (INSTALLER, "installer.delete_blocks_from_html_file(page, ['<!-- none'])"),
    "delete_blocks_from_js_file": (INSTALLER, "installer.delete_blocks_from_js_file(page, ['// none'])"),
    "exact_chance": (ODDS, "belvane_odds.exact_chance(Fraction(1, 10), 100, 20, 50)"),
    "run_odds": (ODDS, "belvane_odds.run_odds(Fraction(1, 10), 100, 20, 50)"),
    "live_odds": (ODDS, "belvane_odds.live_odds(Fraction(1, 10), 100, 20, 50, [1, 2, 3], 1000)"),
    "best_live_base_unit": (
        ODDS,
        "belvane_odds.best_live_base_unit([Fraction(1, 10), Fraction(1, 5)], 100, 20, 50, [1, 2, 3], 1000)",
    ),
    "live_stakes": (ODDS, "belvane_odds.live_stakes(Fraction(1, 10), [Fraction(3, 2)] * 50, 50)"),
    "wilson_interval": (ODDS, "belvane_odds.wilson_interval(5, 10, Confidence(19, 20))"),
}


@pytest.mark.skipif(sys.platform == "win32", reason="a daemon thread's end unwinds nothing there")
@pytest.mark.parametrize("setup, call", CASES.values(), ids=CASES.keys())
def test_exit_while_a_daemon_thread_is_in_a_call(tmp_path, setup, call):
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(SAMPLE / name, tmp_path / name)
    code = textwrap.dedent(CHILD).format(folder=str(tmp_path), setup=setup, call=call)
    done = subprocess.run(
        [sys.executable, "-c", code], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
