"""No callable of the three modules leaks: over repeated calls, on success and on each kind of
error, the blocks the interpreter has allocated stay as they were, and so do the reference
counts of the arguments and of the objects the host hands over (its candidates, its answers)."""

import gc
import itertools
import sys
import tracemalloc
from fractions import Fraction

import Belvane
import belvane_odds
import Percentages
import pytest
from clock import Clock, FixedDate
from installer_support import SAMPLE, loaded_in
from live_table import DEFAULTS, LOSS, WIN, Table, spin
from odd_objects import BadItems, Raises, failing_halfway


class Amount(float):
    """A float the fast paths do not take: the interpreter's own arithmetic plays the run."""


class Case:
    """`fn(*args, **kwargs)` called `repeats` times; `watched` are objects besides the arguments
    that the call must not keep (what the host hands over); `before` runs ahead of each call
    (the host's script, a fresh file) and is counted with it, so it must leave nothing either."""

    def __init__(self, fn, *args, repeats=2000, watched=(), before=None, **kwargs):
        self.fn, self.args, self.kwargs = fn, args, kwargs
        self.repeats, self.watched, self.before = repeats, watched, before

    def __call__(self):
        if self.before is not None:
            self.before()
        try:
            return self.fn(*self.args, **self.kwargs)
        except Exception as e:  # noqa: BLE001
            return type(e)

    def objects(self):
        """Every object whose count is held: arguments, the items of list arguments, watched."""
        out = [*self.args, *self.kwargs.values(), *self.watched]
        out += [item for a in out if isinstance(a, (list, tuple, dict)) for item in a]
        return out


def allocated_blocks():
    # pymalloc counts its live blocks; under the sanitizers' malloc it reports none, and
    # tracemalloc counts them instead.
    if tracemalloc.is_tracing():
        return len(tracemalloc.take_snapshot().traces)
    return sys.getallocatedblocks()


def holds_nothing(case):
    # Caches fill over the first calls (the interpreter's, the fakes' own), and may still grow a
    # little in a later stretch; a leak grows by `repeats` blocks at least in every one.
    for _ in range(case.repeats // 2):
        case()
    gc.collect()
    objects = case.objects()
    counts = [sys.getrefcount(o) for o in objects]
    for _ in range(5):
        blocks = allocated_blocks()
        for _ in range(case.repeats):
            case()
        gc.collect()
        grown = allocated_blocks() - blocks
        after = [sys.getrefcount(o) for o in objects]
        changed = [(o, c0, c1) for o, c0, c1 in zip(objects, counts, after) if c0 != c1]
        assert not changed, f"reference counts changed (object, before, after): {changed}"
        if grown < case.repeats // 4:
            return
    raise AssertionError(f"{grown} more blocks after {case.repeats} calls, in each of five stretches")


@pytest.fixture(scope="module")
def counting():
    started = not tracemalloc.is_tracing() and sys.getallocatedblocks() == 0
    if started:
        tracemalloc.start()
    yield
    if started:
        tracemalloc.stop()


@pytest.fixture(scope="module")
def installer(tmp_path_factory):
    return loaded_in(tmp_path_factory.mktemp("installer_module"))


def strategy_cases(host, files):
    table = Table(host, Clock())

    def scripted(passes, **more):
        def before():
            host.reset()
            table.script(passes, **more)

        return before

    won = scripted([spin(WIN)] * 5)
    lost = scripted([spin(LOSS), spin(LOSS)])

    def gone(*args):
        raise ConnectionError("no connection")

    failing = scripted([spin(WIN)] * 5, send_email=gone)
    run = dict(DEFAULTS, initial_balance=100.5, number=[2.5, 3.0])
    odd_wheel = itertools.cycle([10, 0, 36, 4, 33, 3]).__next__

    def wheel(spin_wheel):
        def before():
            Percentages.spin_wheel = spin_wheel

        return before

    # Every run of these draws one spin: a hit reaches the goal, a miss leaves too little.
    candidates = [1.0, 2.5e9, Amount(1.0)]

    def offer(units):
        def before():
            host.reset()
            Percentages.spin_wheel = odd_wheel
            host.script("Spinwright", get_base_units=units)

        return before

    streets = {s: s % 5 for s in range(1, 13)}
    return {
        "read_data_from_file": [
            Case(Belvane.read_data_from_file, files["form"]),
            Case(Belvane.read_data_from_file, files["empty"]),
            Case(Belvane.read_data_from_file, files["bad"]),
            Case(Belvane.read_data_from_file, files["missing"]),
        ],
        "process_data": [
            Case(Belvane.process_data, {"Belvane_progs": "1, 2,,3"}),
            Case(Belvane.process_data, {"Belvane_progs": "1,x"}),
            Case(Belvane.process_data, {}),
        ],
        "top_ten_streets": [
            Case(Belvane.top_ten_streets, streets),
            Case(Belvane.top_ten_streets, {1: 2, 2: "x"}),
            Case(Belvane.top_ten_streets, BadItems({1: 2})),
        ],
        "get_flat_numbers_from_streets": [
            Case(Belvane.get_flat_numbers_from_streets, [1, 12, 5, 2**70, 1.5]),
            Case(Belvane.get_flat_numbers_from_streets, failing_halfway()),
        ],
        "find_bet_amount": [
            Case(Belvane.find_bet_amount, 3, 3, 0.5, "Agressive", 90.5, 100),
            Case(Belvane.find_bet_amount, 3, 3, 1, "Conservative", 95.5, 100.5),
            Case(Belvane.find_bet_amount, 3, 3, Amount(0.5), "Conservative", 95.5, 100.5),
            Case(Belvane.find_bet_amount, 3, 3, 10**30, "Agressive", 0, 0),
            Case(Belvane.find_bet_amount, 3, 3, 1, "Nope", 0, 0),
            Case(Belvane.find_bet_amount, 3, 3, "1", "Agressive", 0, 0),
            Case(Belvane.find_bet_amount, 3, 3, Raises(), "Agressive", 0, 0),
            Case(Belvane.find_bet_amount, 3, 3, 1),
        ],
        "Belvane_Strategy": [
            Case(Belvane.Belvane_Strategy, **dict(run, liveStats=True), repeats=1000, before=won),
            Case(Belvane.Belvane_Strategy, **dict(run, base_unit=Amount(1), goal=30.5), repeats=1000, before=lost),
            Case(Belvane.Belvane_Strategy, **run, repeats=1000, before=failing),
            Case(Belvane.Belvane_Strategy, **dict(run, number=[2, "x"]), repeats=1000, before=lost),
            Case(Belvane.Belvane_Strategy, "Casino", repeats=300),
        ],
        "Belvane_Simulator": [
            Case(Belvane.Belvane_Simulator, 0.5, 100.5, 20.5, 50.5, before=wheel(odd_wheel)),
            Case(Belvane.Belvane_Simulator, Amount(0.5), 100.5, 20.5, 50.5, before=wheel(odd_wheel)),
            Case(
                Belvane.Belvane_Simulator, 0.5, 100.5, 20.5, 50.5, before=wheel(itertools.cycle([10, 0, "x"]).__next__)
            ),
            Case(Belvane.Belvane_Simulator, 0.0, 100.5, 20.5, 50.5),
            Case(Belvane.Belvane_Simulator, Raises(), 100.5, 20.5, 50.5),
        ],
        "Belvane_Percentage": [
            Case(Belvane.Belvane_Percentage, 1.0, 100.5, 2.5, 10.5, "u", True, repeats=200, before=wheel(odd_wheel)),
            Case(
                Belvane.Belvane_Percentage, Amount(1), 100.5, 2.5, 10.5, "u", True, repeats=200, before=wheel(odd_wheel)
            ),
            Case(
                Belvane.Belvane_Percentage,
                1.0,
                100.5,
                2.5,
                10.5,
                "u",
                True,
                repeats=200,
                before=wheel(itertools.cycle([10] * 7 + [None]).__next__),
            ),
            Case(Belvane.Belvane_Percentage, -1.0, 100.5, 2.5, 10.5, "u", True, repeats=200),
        ],
        "Belvane_Optimal_Base_Unit": [
            Case(
                Belvane.Belvane_Optimal_Base_Unit,
                "c",
                "t",
                "EUR",
                100.0,
                2.0,
                10.0,
                "u",
                repeats=100,
                watched=candidates,
                before=offer(candidates),
            ),
            Case(
                Belvane.Belvane_Optimal_Base_Unit,
                "c",
                "t",
                "EUR",
                100.0,
                2.0,
                10.0,
                "u",
                repeats=100,
                watched=candidates,
                before=offer([*candidates, "x"]),
            ),
            Case(
                Belvane.Belvane_Optimal_Base_Unit, "c", "t", "EUR", 100.0, 2.0, 10.0, "u", repeats=300, before=offer(7)
            ),
        ],
    }


def odds_cases():
    setting = (1.0, 100.5, 5.5, 30.5)
    live = (*setting, [2.5, 3.0], 500.5)
    return {
        "exact_chance": [
            Case(belvane_odds.exact_chance, *setting),
            Case(belvane_odds.exact_chance, Fraction(1), *setting[1:], repeats=300),
            Case(belvane_odds.exact_chance, *setting, hit_probability=0.5, max_states=1000),
            Case(belvane_odds.exact_chance, "1", *setting[1:]),
            Case(belvane_odds.exact_chance, 0.0, *setting[1:]),
            Case(belvane_odds.exact_chance, 0.01, 1000.5, 10.5, 500.5, max_states=1000, repeats=300),
            Case(belvane_odds.exact_chance, 0.01, 50000, 50000, 50000),  # past MAX_STATES
        ],
        # The state-by-state solver, which the tests hold the lattice against.
        "_walk_run_odds": [
            Case(belvane_odds._walk_run_odds, *setting),
            Case(belvane_odds._walk_run_odds, 0.01, 1000.5, 10.5, 500.5, max_states=1000, repeats=300),
        ],
        "_walk_live_odds": [
            Case(belvane_odds._walk_live_odds, *live),
            Case(belvane_odds._walk_live_odds, *live, max_states=5),
        ],
        # The lattice stretch by stretch, which the tests hold its kernel against.
        "_stretch_run_odds": [
            Case(belvane_odds._stretch_run_odds, *setting),
            Case(belvane_odds._stretch_run_odds, *setting, max_states=5),
        ],
        "_stretch_live_odds": [
            Case(belvane_odds._stretch_live_odds, *live),
            Case(belvane_odds._stretch_live_odds, *live, max_states=5),
        ],
        "run_odds": [
            Case(belvane_odds.run_odds, *setting),
            Case(belvane_odds.run_odds, Fraction(1), *setting[1:], repeats=300),
            Case(belvane_odds.run_odds, *setting, hit_probability=1.5),
        ],
        "live_odds": [
            Case(belvane_odds.live_odds, *live),
            Case(belvane_odds.live_odds, *setting, "2, 3", 500.5),
            Case(belvane_odds.live_odds, Fraction(1), *live[1:], repeats=300),
            Case(belvane_odds.live_odds, *setting, [2.5, "3"], 500.5),
            Case(belvane_odds.live_odds, *setting, "2,x", 500.5),
            Case(belvane_odds.live_odds, *setting, [2.5, -1.0], 500.5),
            Case(belvane_odds.live_odds, *live, max_states=5),
        ],
        "best_live_base_unit": [
            Case(belvane_odds.best_live_base_unit, [0.5, 1.0, 2.5], *live[1:], repeats=200),
            Case(belvane_odds.best_live_base_unit, [0.5, Fraction(1)], *live[1:], repeats=300),
            Case(belvane_odds.best_live_base_unit, [0.5, "1"], *live[1:], repeats=200),
            Case(belvane_odds.best_live_base_unit, 7, *live[1:]),
            Case(belvane_odds.best_live_base_unit, [0.5, 1.0], *live[1:], criterion="expected_balance"),
            Case(belvane_odds.best_live_base_unit, [0.5, 1.0], *live[1:], max_loss_if_lost=10, threads=2),
            Case(belvane_odds.best_live_base_unit, [0.5, 0.01], *live[1:], max_states=5, skip_too_large=True),
            Case(belvane_odds.best_live_base_unit, [0.01], *live[1:], max_states=5, skip_too_large=True),
            Case(belvane_odds.best_live_base_unit, [0.5], *live[1:], criterion="most"),
        ],
        # One solver alone, which the tests hold against each other.
        "_run_odds_by": [
            Case(belvane_odds._run_odds_by, "kernel", *setting),
            Case(belvane_odds._run_odds_by, "walk", Fraction(1), *setting[1:], repeats=300),
            Case(belvane_odds._run_odds_by, "stretches", Fraction(1), *setting[1:]),
            Case(belvane_odds._run_odds_by, "other", *setting),
        ],
        "_live_odds_by": [
            Case(belvane_odds._live_odds_by, "kernel", *live),
            Case(belvane_odds._live_odds_by, "stretches", *live, max_states=5),
            Case(belvane_odds._live_odds_by, "walk", *live),
        ],
        "wilson_interval": [
            Case(belvane_odds.wilson_interval, 30, 100),
            Case(belvane_odds.wilson_interval, 10**30, 10**31, 0.99),
            Case(belvane_odds.wilson_interval, 30, 10, 0.95),
            Case(belvane_odds.wilson_interval, "30", 100),
        ],
        "live_stakes": [
            Case(belvane_odds.live_stakes, 0.5, [2.5, 3.0], 50),
            Case(belvane_odds.live_stakes, Fraction(1, 2), "2, 3", 50),
            Case(belvane_odds.live_stakes, 0.5, [2.5, "3"], 50),
            Case(belvane_odds.live_stakes, 0.0, [2.5], 50),
        ],
    }


def installer_cases(installer, files):
    page, script = files["page"], files["script"]
    original = {page: SAMPLE.joinpath("index.html").read_text(), script: SAMPLE.joinpath("scripts.js").read_text()}

    def fresh():
        for path, text in original.items():
            with open(path, "w") as f:
                f.write(text)

    target = '<option value="">Select a strategy</option>'
    cases = {}
    for name in ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"):
        fn = getattr(installer, name)
        cases[name] = [
            Case(fn, page, "<p>added</p>", target, repeats=200, before=fresh),
            Case(fn, page, "<p>added</p>", "no such line", repeats=200, before=fresh),
            Case(fn, files["missing"], "<p>added</p>", target, repeats=200),
            Case(fn, page, 7, target, repeats=200, before=fresh),
        ]
    for name, path in (("delete_blocks_from_html_file", page), ("delete_blocks_from_js_file", script)):
        fn = getattr(installer, name)
        cases[name] = [
            Case(fn, path, ["<select", "function"], repeats=200, before=fresh),
            Case(fn, files["missing"], ["<select"], repeats=200),
            Case(fn, path, [7], repeats=200, before=fresh),
            Case(fn, path, Raises(), repeats=200, before=fresh),
        ]
    return cases


@pytest.fixture
def files(tmp_path):
    (tmp_path / "form_data.txt").write_text('{"Belvane_progs": "1, 2,3"}')
    (tmp_path / "empty.txt").write_bytes(b"")
    (tmp_path / "bad.txt").write_text("{")
    return {
        name: str(tmp_path / file)
        for name, file in [
            ("form", "form_data.txt"),
            ("empty", "empty.txt"),
            ("bad", "bad.txt"),
            ("missing", "missing"),
            ("page", "index.html"),
            ("script", "scripts.js"),
        ]
    }


def callables(module):
    return {
        name
        for name, value in vars(module).items()
        if callable(value) and type(value).__name__ == "builtin_function_or_method"
    }


@pytest.fixture
def live_clock(monkeypatch):
    """The live run on a clock that never waits; the host's wheel put back after the test."""
    monkeypatch.setattr(Belvane, "time", Clock())
    monkeypatch.setattr(Belvane, "datetime", FixedDate())
    monkeypatch.setattr(Percentages, "spin_wheel", Percentages.spin_wheel)


@pytest.mark.slow
def test_no_callable_leaks(host, files, installer, counting, live_clock, capsys):
    modules = {
        Belvane: strategy_cases(host, files),
        belvane_odds: odds_cases(),
        installer: installer_cases(installer, files),
    }
    for module, cases in modules.items():
        assert callables(module) == set(cases), module.__name__
        for name, each in cases.items():
            for case in each:
                try:
                    holds_nothing(case)
                except AssertionError as e:
                    raise AssertionError(f"{module.__name__}.{name}{case.args}{case.kwargs or ''}: {e}") from None
                capsys.readouterr()
