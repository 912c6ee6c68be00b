"""The run on machine amounts against the run as plain Python (run_reference.py): the same
spins, the same calls of every replaced global, the same outcome or error, wherever the machine
hands over to the generic run, and over randomised settings."""

import builtins
import collections
import functools
import itertools
import random
import threading
import types

import Belvane
import numpy
import pytest
from counting_wheel import CountingWheel
from run_reference import Namespace


def host_module(wheel):
    module = types.ModuleType("Percentages")
    module.spin_wheel = wheel
    return module


class Side:
    """One side of a comparison: the module, or the reference with a namespace of its own. Each
    has its own host module, and a journal of what the run did. A callable among the numbers
    is called with the side to make the result."""

    def __init__(self, make_globals, numbers, changes=None, limit=20000):
        self.journal = []
        self.spins = 0
        answers = iter(numbers)

        def spin_wheel():
            self.spins += 1
            self.journal.append("spin")
            if self.spins > limit:
                raise RuntimeError("wheel worn out")
            if changes and self.spins in changes:
                changes[self.spins](self)
            answer = next(answers)
            return answer(self) if callable(answer) else answer

        self.host = host_module(spin_wheel)
        self.globals = make_globals(self.host)
        self.own = {"find_bet_amount": self.globals.find_bet_amount}
        self.undo = []

    def log(self, *entry):
        self.journal.append(entry)

    def run(self, *args):
        try:
            return self.globals.Belvane_Simulator(*args)
        except Exception as e:  # noqa: BLE001 - both sides must fail alike
            return type(e), str(e)
        finally:
            for undo in reversed(self.undo):
                undo()


def on_module(monkeypatch):
    def make(host):
        monkeypatch.setattr(Belvane, "Percentages", host)
        return Belvane

    return make


def on_reference(host):
    return Namespace(host)


def both(monkeypatch, args, numbers, changes=None, limit=20000):
    """Plays the run on both sides, each on the numbers in turn (again and again): the outcome
    or error, the spins drawn and the journal of each."""
    sides = []
    for make in (on_module(monkeypatch), on_reference):
        side = Side(make, itertools.cycle(numbers), changes, limit)
        outcome = side.run(*args)
        sides.append((outcome, side.spins, side.journal))
    return sides


# ---- globals changed during a run, at a given spin ----


def recording_stake(side):
    own = side.own["find_bet_amount"]

    def find_bet_amount(*args):
        side.log("find_bet_amount", *map(repr, args))
        return own(*args)

    return find_bet_amount


def recording_round(side):
    real = builtins.round

    def round(number, ndigits=None):
        side.log("round", repr(number), ndigits)
        return real(number, ndigits)

    return round


def replace_stake(side):
    side.globals.find_bet_amount = recording_stake(side)


def bind_round(side):
    side.globals.round = recording_round(side)


def unbind_round(side):
    del side.globals.round


def delete_stake(side):
    del side.globals.find_bet_amount


def replace_builtin_round(side):
    real = builtins.round
    builtins.round = recording_round(side)
    side.undo.append(lambda: setattr(builtins, "round", real))


def other_wheel(side):
    def other():
        side.log("other wheel")
        return 10

    return other


def replace_wheel(side):
    side.host.spin_wheel = other_wheel(side)


def rebind_host(side):
    side.globals.Percentages = types.SimpleNamespace(spin_wheel=other_wheel(side))


def change_host_class(side):
    wheel = other_wheel(side)

    class HostWithWheel(types.ModuleType):
        spin_wheel = property(lambda self: wheel)

    side.host.__class__ = HostWithWheel
    side.undo.append(lambda: setattr(side.host, "__class__", types.ModuleType))


def delete_host(side):
    del side.globals.Percentages


def replace_stake_from_a_thread(side):
    # The wheel waits, releasing the interpreter, while another thread replaces the global.
    replaced = threading.Event()

    def other_thread():
        replace_stake(side)
        replaced.set()

    threading.Thread(target=other_thread).start()
    replaced.wait(10)


CHANGES = {
    "find_bet_amount replaced": {3: replace_stake},
    "round bound as a global": {2: bind_round},
    "round bound, then unbound": {2: bind_round, 5: unbind_round},
    "find_bet_amount deleted": {4: delete_stake},
    "the built-in round replaced": {3: replace_builtin_round},
    "spin_wheel replaced": {2: replace_wheel},
    "Percentages rebound": {3: rebind_host},
    "the host module's class changed": {2: change_host_class},
    "Percentages deleted": {2: delete_host},
    "find_bet_amount replaced by another thread": {3: replace_stake_from_a_thread},
}
SPINS = [0, 10, 10, 0, 35, 10, 10, 10, 20, 30, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10]


@pytest.mark.parametrize("args", [(1, 100, 5, 100), (0.5, 200, 20, 150), (0.1, 50.37, 3, 40)])
@pytest.mark.parametrize("changes", CHANGES.values(), ids=CHANGES.keys())
def test_globals_changed_during_a_run_take_effect_at_their_next_use(monkeypatch, args, changes):
    module, reference = both(monkeypatch, args, SPINS, changes)
    assert module == reference


class Comparing:
    """A spin result whose comparison replaces find_bet_amount, then answers a hit."""

    def __init__(self, side):
        self.side = side

    def __ge__(self, other):
        replace_stake(self.side)
        return True

    def __le__(self, other):
        return True


def test_a_result_whose_comparison_replaces_a_global(monkeypatch):
    module, reference = both(monkeypatch, (1, 100, 5, 40), [Comparing, 0, 0])
    assert module == reference
    # The payout of the hit, after paying 10 from 100, is the first stake the replacement makes.
    assert module[2][:2] == ["spin", ("find_bet_amount", "1", "3", "1", "'Agressive'", "90", "100")]


class Logged:
    """A spin result of a type of its own, which says when it is freed."""

    def __init__(self, side, number):
        self.side, self.number = side, number

    def __ge__(self, other):
        return self.number >= other

    def __le__(self, other):
        return self.number <= other

    def __del__(self):
        self.side.log("freed", self.number)


def test_a_spin_result_lives_until_the_next_is_drawn(monkeypatch):
    numbers = [lambda side, n=n: Logged(side, n) for n in [0, 10, 35, 10, 10, 10, 20, 30]]
    module, reference = both(monkeypatch, (1, 100, 5, 100), numbers, {3: replace_stake})
    assert module == reference
    assert module[2][:4] == ["spin", "spin", ("freed", 0), "spin"]


# ---- amounts the machine cannot follow ----


class Amount(float):
    """A float the module cannot treat as a machine number."""


ALL_MISSES = [0]
HAND_OVERS = {
    # args, spins
    "amounts of a float subclass": ((Amount(0.5), Amount(200), 20, Amount(150.5)), SPINS),
    "an int start whose floor no double holds": ((1, 2**54, 100, 2**53 - 1), SPINS),
    "a stake whose payment no double holds": ((1, 2**54 + 16, 100, 1024), SPINS),
    "a first stake that no double holds": ((2**53 - 1, 10**17, 10**17, 10**18), SPINS),
    "an int no double holds": ((1, 10**20 + 1, 50, 200), SPINS),
    "levels beyond the table, then a power beyond the floats": ((1e-300, 1e300, 1e299, 1e300), ALL_MISSES),
    "balances the built-in round itself rounds": ((0.37, 3e13 + 0.37, 10, 50), SPINS),
    "amounts the built-in round itself changes": ((0.37, 3e13 + 0.3333, 10.005, 50.555), SPINS),
    "balances near 2**52": ((0.3, 2.0**52 - 1.5, 4, 30), SPINS),
    "float balances beyond 2**53": ((7, 2.0**53 + 2, 500, 1000), SPINS),
    "results that are floats": ((1, 100, 5, 100), [4.0, 33.5, 3.99, 10.0, 0.0, 20.0] * 4),
    "results of numpy": ((1, 100, 5, 100), list(numpy.array(SPINS, dtype=numpy.int64))),
    "results that are bools": ((1, 100, 5, 100), [True, False] * 20),
}


# A recording find_bet_amount from the spin given on shows the state that the run had reached.
REVEALS = {"whole run": None, "state after one spin": {2: replace_stake}, "after four": {5: replace_stake}}


@pytest.mark.parametrize("changes", REVEALS.values(), ids=REVEALS.keys())
@pytest.mark.parametrize("args, numbers", HAND_OVERS.values(), ids=HAND_OVERS.keys())
def test_amounts_the_machine_hands_over(monkeypatch, args, numbers, changes):
    module, reference = both(monkeypatch, args, numbers, changes, limit=3000)
    assert module == reference


def test_the_levels_beyond_the_table_end_in_the_interpreters_overflow(monkeypatch):
    (outcome, spins, _), _ = both(monkeypatch, (1e-300, 1e300, 1e299, 1e300), ALL_MISSES, limit=3000)
    assert outcome[0] is OverflowError and spins == 1025  # levels 1 to 1025


# ---- past the machine's table of levels ----

# A base unit of 1e-38 stakes 0.0 up to level 115 and doubles from 0.01 on: a run of misses
# climbs past the machine's table of levels (128) with stakes that move the balance, and the
# generic run takes over there, from the state the machine run left.
PAST_THE_TABLE = {
    "hits at level 135 reach the goal": ((1e-38, 1e6, 10, 1e6), [0] * 134 + [10] * 14),
    "misses until the floor stops it": ((1e-38, 1e6, 10, 1e6), ALL_MISSES),
    "back to level 1, then past the table again": ((1e-38, 1e6, 100, 1e6), [0] * 130 + [10] * 12),
}
# A recording find_bet_amount from the spin given on shows the state on both sides of the end
# of the table: its calls carry the level, the balance and the highest balance.
AROUND_THE_END = {
    "whole run": None,
    "from spin 127": {127: replace_stake},
    "from spin 128": {128: replace_stake},
    "from spin 129": {129: replace_stake},
}


@pytest.mark.parametrize("changes", AROUND_THE_END.values(), ids=AROUND_THE_END.keys())
@pytest.mark.parametrize("args, numbers", PAST_THE_TABLE.values(), ids=PAST_THE_TABLE.keys())
def test_a_run_past_the_table_of_levels(monkeypatch, args, numbers, changes):
    module, reference = both(monkeypatch, args, numbers, changes)
    assert module == reference
    assert module[1] > 128


# ---- randomised settings ----


def random_setting(rng):
    base_unit = rng.choice([0.01, 0.05, 0.1, 0.3, 0.5, 1, 2, 2.5, 7, 0.15])
    center = rng.choice([100, 1000, 1e13, 2**52, 2**53, 2**54, 9999999999999])
    offset = rng.choice([0, rng.randrange(-50, 50), rng.randrange(-5000, 5000) / 100])
    balance = center + offset if rng.random() < 0.5 else float(center) + offset
    goal = base_unit * rng.choice([1, 5, 20, 55]) + rng.choice([0, 0.01, 0.37])
    max_loss = base_unit * rng.choice([10, 40, 150, 1000]) + rng.choice([0, 0.5, 0.99])
    numbers = [rng.randrange(37) for _ in range(rng.randrange(1, 60))]
    return (base_unit, balance, goal, max_loss), numbers


def test_random_settings_match_the_reference(monkeypatch):
    rng = random.Random(2024)
    for _ in range(250):
        args, numbers = random_setting(rng)
        module, reference = both(monkeypatch, args, numbers, limit=3000)
        assert module[:2] == reference[:2], (args, numbers)


def test_random_estimates_match_the_generic_chain(monkeypatch):
    """Whole estimates, the machine runs against the module's generic run (a pass-through
    find_bet_amount takes it at every call)."""
    rng = random.Random(99)
    own = Belvane.find_bet_amount
    for _ in range(6):
        args, numbers = random_setting(rng)
        results = []
        for stake in (own, lambda *a: own(*a)):
            wheel = CountingWheel(numbers)
            monkeypatch.setattr(Belvane, "find_bet_amount", stake)
            monkeypatch.setattr(Belvane, "Percentages", host_module(wheel))
            results.append((Belvane.Belvane_Percentage(*args, "user", True), wheel.spins))
        assert results[0] == results[1], (args, numbers)


# ---- wheels of every calling convention ----


class CallableWheel:
    def __init__(self, numbers):
        self.numbers = numbers

    def __call__(self):
        return next(self.numbers)


class DrawnNumber(int):
    """A spin result that its own class draws: calling the class is the wheel."""

    numbers = None

    def __new__(cls):
        return super().__new__(cls, next(cls.numbers))


def drawn_by_class(numbers):
    DrawnNumber.numbers = numbers
    return DrawnNumber


# Each makes the wheel from an iterator of numbers: Python functions and methods, objects with
# __call__, built-in methods, method-wrappers (no vectorcall entry), partials and classes.
WHEEL_KINDS = {
    "function": lambda numbers: lambda: next(numbers),
    "bound method": lambda numbers: CallableWheel(numbers).__call__,
    "object with __call__": CallableWheel,
    "built-in method": lambda numbers: collections.deque(numbers).popleft,
    "method-wrapper": lambda numbers: numbers.__next__,
    "partial": lambda numbers: functools.partial(next, numbers),
    "class": drawn_by_class,
}
# Enough numbers for the runs below, then StopIteration or IndexError from the wheel itself.
WHEEL_NUMBERS = [0, 10, 10, 20, 35, 30, 0, 0, 4, 33, 36, 3] * 3


@pytest.mark.parametrize("make_wheel", WHEEL_KINDS.values(), ids=WHEEL_KINDS.keys())
@pytest.mark.parametrize("runs", [1, 8], ids=["one run", "until the wheel fails"])
def test_every_kind_of_wheel_is_called_as_the_interpreter_calls_it(monkeypatch, make_wheel, runs):
    sides = []
    for play in ("module", "reference"):
        numbers = iter(WHEEL_NUMBERS)
        wheel = make_wheel(numbers)
        host = host_module(wheel)
        simulator = Namespace(host).Belvane_Simulator if play == "reference" else Belvane.Belvane_Simulator
        monkeypatch.setattr(Belvane, "Percentages", host)
        outcomes = []
        try:
            for _ in range(runs):
                outcomes.append(simulator(1, 100, 5, 100))
        except Exception as e:  # noqa: BLE001 - both sides must fail alike
            outcomes.append(type(e))
        sides.append((outcomes, len(list(numbers))))
    assert sides[0] == sides[1]
