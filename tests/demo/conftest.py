import importlib.util
import json
import os
import shutil
import sys

import Belvane
import pytest

from demo import __main__ as demo_main
from demo import interface, options, session
from demo.clock import SimulatedClock
from demo.output import Output
from demo.table import LiveTable

# The demo's host modules, which share their names with the test fakes.
HOST_MODULES = ("Spinwright", "Percentages", "Live_Graph")
# The pages as the installer edits them, which its own tests hold it to.
INSTALLED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "installer", "expected")


class ScriptedWheel:
    """Deals the given numbers in turn, then zeros."""

    def __init__(self, numbers):
        self.numbers = list(numbers)

    def spin(self):
        return self.numbers.pop(0) if self.numbers else 0


@pytest.fixture
def make_table():
    def make(board, spins, balance=100, street_limit=50):
        return LiveTable(SimulatedClock(1000.0), ScriptedWheel(list(board) + list(spins)), balance, street_limit)

    return make


@pytest.fixture
def demo_in_process(monkeypatch, capsys):
    """Runs the demo as `python -m demo` does but in this process and on the display it has: the
    strategy module, imported once with the test fakes, is served by the demo's own host modules
    for the test (in its globals, which it reads at each use, and in sys.modules), each imported
    afresh once the demo has started its simulated host, which they bind at import. The
    installer works once per process, when imported: the pages it makes stand in for its work.
    Gives what the demo printed and its run.json."""
    start = session.start

    def installed_copy(folder):
        shutil.copytree(INSTALLED, folder, ignore=shutil.ignore_patterns("installed_twice"))
        return os.path.join(folder, "index.html")

    def start_and_seat(host):
        started = start(host)
        for name in HOST_MODULES:
            spec = importlib.util.spec_from_file_location(name, os.path.join(demo_main.HOST_MODULES, f"{name}.py"))
            module = importlib.util.module_from_spec(spec)
            monkeypatch.setitem(sys.modules, name, module)
            spec.loader.exec_module(module)
            monkeypatch.setattr(Belvane, name, module)
        return started

    monkeypatch.setattr(session, "_current", None)
    monkeypatch.setattr(session, "start", start_and_seat)
    monkeypatch.setattr(interface, "install_into_copy", installed_copy)
    monkeypatch.setattr(sys, "path", list(sys.path))  # the demo puts its host folder first

    def run(argv, out):
        capsys.readouterr()
        args, _ = options.parse_args([*argv, "--out", str(out)])
        output = Output(args.out, demo_main.show)
        try:
            demo_main.demo(args, output)
        except BaseException:
            output.discard()
            raise
        output.commit()
        monkeypatch.setattr(session, "_current", None)  # a second run starts a host of its own
        with open(os.path.join(out, demo_main.SUMMARY), encoding="utf-8") as f:
            return capsys.readouterr().out, json.load(f)

    return run
