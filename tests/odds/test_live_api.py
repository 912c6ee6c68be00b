"""The live odds as a caller uses them: the expected balance given each outcome against the chain
in exact rationals, every refusal a TooLarge of the solver that would answer, no table limit and
long progressions on the lattice, the progression read from a list's own items, and the choices
of best_live_base_unit."""

import itertools
import math
from fractions import Fraction

import belvane_odds
import live_reference
import pytest
from belvane_odds import TooLarge
from run_reference import EUROPEAN

OUTCOMES = ("won", "lost", "table_limit", "tied")
SOLVERS = ("convolutions", "kernel", "stretches", "walk")

# Small settings, each with its hit probability and whether the lattice follows it: between them
# every outcome happens, and in each some cannot (nan).
GIVEN_OUTCOMES = {
    "Won and Lost": ((1, 100, 5, 30, [2, 3], 500), EUROPEAN, True),
    "a win back at the reset balance": ((1, 100, 2, 100, [5], 500), EUROPEAN, True),
    "Won and Table Limit": ((1, 100, 10, 100, [2, 3], 1.5), EUROPEAN, True),
    "a profit that ends Lost, and Tied": ((1, 100, 50, 100, [30], 500), EUROPEAN, True),
    "cents: Won, Lost and Tied": ((0.3, 77.77, 6.6, 33.3, [20], 10), EUROPEAN, True),
    "cents: Won, Lost and Table Limit": ((0.3, 77.77, 6.6, 33.3, [4], 2), EUROPEAN, True),
    "float multipliers": ((0.5, 50, 3, 20, [1.5, 2.5], 100), EUROPEAN, True),
    "every spin a miss: Lost alone": ((1, 100, 5, 30, [2, 3], 500), 0.0, True),
    "every spin a hit: Won alone": ((1, 100, 5, 30, [2, 3], 500), 1.0, True),
    "goal 0: Won alone, no spin": ((1, 100, 0, 100, [2], 500), EUROPEAN, True),
    "first stake past the loss limit: Tied alone": ((1, 100, 5, 5, [2], 500), EUROPEAN, True),
    "first stake past both limits: Table Limit alone": ((1, 100, 5, 5, [2], 0.5), EUROPEAN, True),
    # A street's stake equal to the table's limit is within it: the stop at the floor is Tied.
    "a street stake at the table limit: Tied alone": ((1, 100, 5, 5, [2], 1.0), EUROPEAN, True),
    "a street stake at the table limit is placed": ((1, 100, 10, 25, [2], 2.0), EUROPEAN, True),
    # Stakes of a cent whose wins round to nothing: off the lattice, Tied at 0.96 alone.
    "off the cent grid": ((0.001, 1, 0.02, 0.1, [3], 100), EUROPEAN, False),
    "an entry below 1": ((0.5, 100, 5, 30, [0.5, 4], 500), EUROPEAN, False),
}


def exact(setting):
    """The same setting in Fractions of the decimals written, which only the walk on the objects
    solves."""
    *amounts, progression, table_limit = setting
    return (*(Fraction(str(x)) for x in amounts), [Fraction(str(m)) for m in progression], Fraction(str(table_limit)))


def solved_by_each(setting, p):
    """(solver, its odds, the setting it solved) for every solver that follows the setting, and
    last the walk on the objects of the same setting in Fractions."""
    for solver in SOLVERS:
        odds = belvane_odds._live_odds_by(solver, *setting, hit_probability=p)
        if odds is not None:
            yield solver, odds, setting
    yield "objects", belvane_odds.live_odds(*exact(setting), hit_probability=p), exact(setting)


@pytest.mark.parametrize("setting, p, on_lattice", GIVEN_OUTCOMES.values(), ids=GIVEN_OUTCOMES.keys())
def test_the_expected_balance_given_each_outcome_is_the_exact_chains(setting, p, on_lattice):
    solvers = []
    for solver, odds, solved in solved_by_each(setting, p):
        solvers.append(solver)
        chances = live_reference.live_chain(*solved, p=p)
        given = live_reference.balances_by_outcome(*solved, p=p)
        assert odds[:4] == pytest.approx([float(x) for x in chances[:4]], rel=0, abs=1e-12), solver
        for name, chance, balance in zip(OUTCOMES, chances, given):
            value = getattr(odds, f"expected_balance_if_{name}")
            if balance is None:
                assert chance == 0 and math.isnan(value), (solver, name)
            else:
                assert value == pytest.approx(float(balance), rel=1e-12), (solver, name)
    assert solvers[-2:] == ["walk", "objects"] and ("stretches" in solvers) == on_lattice


def largest_stake(base_unit, progression, target, floor, table_limit):
    """The largest stake a run's final state can hold: levels are climbed while their stake can
    be placed below the target and within the table's limit, and the first that cannot is the
    deepest that a run reaches."""
    for levels in itertools.count(1):
        stake = belvane_odds.live_stakes(base_unit, progression, levels)[-1]
        if not (stake <= target - floor and round(stake / 10, 2) <= table_limit):
            return max(belvane_odds.live_stakes(base_unit, progression, levels))


@pytest.mark.parametrize("setting, p, on_lattice", GIVEN_OUTCOMES.values(), ids=GIVEN_OUTCOMES.keys())
def test_the_expected_balances_given_the_outcomes_keep_the_runs_rules(setting, p, on_lattice):
    base_unit, initial_balance, goal, max_loss, progression, table_limit = setting
    target, floor, start = initial_balance + goal, initial_balance - max_loss, round(initial_balance, 2)
    stake = largest_stake(base_unit, progression, target, floor, table_limit)
    for solver, odds, _ in solved_by_each(setting, p):
        happens = {name: getattr(odds, name) > 0 for name in OUTCOMES}
        given = {name: getattr(odds, f"expected_balance_if_{name}") for name in OUTCOMES}
        assert {name for name in OUTCOMES if math.isnan(given[name])} == {n for n in OUTCOMES if not happens[n]}
        mixed = sum(getattr(odds, name) * given[name] for name in OUTCOMES if happens[name])
        assert odds.expected_balance == pytest.approx(mixed, rel=1e-12), solver
        # A run is "Won" at the target or above, and ends otherwise below it; it never goes more
        # than a rounding below the floor, and it is "Lost" only below the floor plus a stake.
        if happens["won"]:
            assert given["won"] >= target * (1 - 1e-15), solver
        for name in ("lost", "table_limit", "tied"):
            if happens[name]:
                assert min(start, floor) - 0.01 <= given[name] < target, (solver, name)
        if happens["lost"]:
            assert given["lost"] < floor + stake, solver


def test_a_live_odds_of_the_first_seven_fields_gives_nan_for_the_others():
    odds = belvane_odds.LiveOdds(0.5, 0.5, 0.0, 0.0, 100.0, 3.0, 7)
    assert odds[:7] == (0.5, 0.5, 0.0, 0.0, 100.0, 3.0, 7)
    assert all(math.isnan(x) for x in odds[7:]) and len(odds) == 11


# ---------------------------------------------------------------------------------------------
# Refusals

SOLVER_WORDS = {
    "convolutions": "the lattice's convolutions",
    "kernel": "the lattice's kernel solver",
    "stretches": "the lattice solved stretch by stretch",
    "walk": "the state-by-state solver",
}
KERNEL_SETTING = (0.05, 1000, 200, 500, "3", 50)


def kernel_states():
    return belvane_odds._live_odds_by("kernel", *KERNEL_SETTING).states


def stretch_states():
    return belvane_odds._live_odds_by("stretches", *KERNEL_SETTING).states


CONVOLUTION_SETTING = (0.01, 20000, 20000, 5000, "1,1,2,3,5", 5000)


def convolution_states():
    return belvane_odds._live_odds_by("convolutions", *CONVOLUTION_SETTING).states


# Each kind of refusal: the call, the solver that refuses, the unit, the limit in force, and what
# it needs (None where the solver knows only that it needs more than the limit); the counts past
# MAX_STATES are the lattice's own, whole however large.
REFUSALS = {
    "the kernel's states": (
        lambda: belvane_odds.live_odds(*KERNEL_SETTING, max_states=kernel_states() - 1),
        "kernel",
        "states",
        lambda: kernel_states() - 1,
        kernel_states,
    ),
    "the stretches' states": (
        lambda: belvane_odds._live_odds_by("stretches", *KERNEL_SETTING, max_states=stretch_states() - 1),
        "stretches",
        "states",
        lambda: stretch_states() - 1,
        stretch_states,
    ),
    "the convolutions' states": (
        lambda: belvane_odds.live_odds(*CONVOLUTION_SETTING, max_states=convolution_states() - 1),
        "convolutions",
        "states",
        lambda: convolution_states() - 1,
        convolution_states,
    ),
    "the kernel past MAX_STATES": (
        lambda: belvane_odds._live_odds_by("kernel", 0.01, 10000, 5000, 10000, "2,2,2,2", 500),
        "kernel",
        "states",
        lambda: belvane_odds.MAX_STATES,
        lambda: 4096413806,
    ),
    "the stretches at the walk's own limit": (
        lambda: belvane_odds._live_odds_by("stretches", *KERNEL_SETTING, max_states=2_000_000),
        "stretches",
        "states",
        lambda: 2_000_000,
        stretch_states,
    ),
    "the stretches past MAX_STATES": (
        lambda: belvane_odds._live_odds_by("stretches", 0.01, 50000, 50000, 50000, "2", 5000),
        "stretches",
        "states",
        lambda: belvane_odds.MAX_STATES,
        lambda: 3273013324476,
    ),
    "a setting past every solver": (
        lambda: belvane_odds.live_odds(0.01, 200000, 200000, 200000, "2", 50000),
        "stretches",
        "states",
        lambda: belvane_odds.MAX_STATES,
        lambda: 74999560971516,
    ),
    "the simulated run's stretches past MAX_STATES": (
        lambda: belvane_odds._run_odds_by("stretches", 0.01, 50000, 50000, 50000),
        "stretches",
        "states",
        lambda: belvane_odds.MAX_STATES,
        lambda: 3124858879801,
    ),
    "a simulated setting past every solver": (
        lambda: belvane_odds.exact_chance(0.01, 200000, 200000, 200000),
        "stretches",
        "states",
        lambda: belvane_odds.MAX_STATES,
        lambda: 49999375519241,
    ),
    "the lattice's memory": (
        lambda: belvane_odds.live_odds(0.01, 50000, 0.05, 50000, "2", 50000),
        "stretches",
        "bytes",
        lambda: 40 << 20,
        lambda: 137085600,
    ),
    "the simulated run's lattice memory": (
        lambda: belvane_odds.run_odds(0.01, 50000, 0.05, 50000),
        "stretches",
        "bytes",
        lambda: 40 << 20,
        lambda: 47185680,
    ),
    "the states the walk keeps": (
        lambda: belvane_odds._walk_live_odds(0.1, 5000, 250, 1250, "1,1,2,3,5", 500),
        "walk",
        "states",
        lambda: 2_000_000,
        lambda: None,
    ),
    "the walk under a lower max_states": (
        lambda: belvane_odds.live_odds(Fraction(1, 100), 1000, 10, 500, "2", 100, max_states=10),
        "walk",
        "states",
        lambda: 10,
        lambda: None,
    ),
    "the simulated run's walk under a lower max_states": (
        lambda: belvane_odds.run_odds(0.0051, 29.04, 0.02, 3.71, max_states=370),
        "walk",
        "states",
        lambda: 370,
        lambda: None,
    ),
}


@pytest.mark.parametrize("call, solver, unit, limit, needed", REFUSALS.values(), ids=REFUSALS.keys())
def test_every_refusal_is_a_too_large_value_error_naming_the_solvers_own_count(call, solver, unit, limit, needed):
    with pytest.raises(TooLarge) as refused:
        call()
    error = refused.value
    assert isinstance(error, ValueError) and TooLarge.__module__ == "belvane_odds"
    assert (error.solver, error.unit, error.limit) == (solver, unit, limit())
    assert error.needed == needed()
    message = str(error)
    assert SOLVER_WORDS[solver] in message
    if unit == "bytes":
        assert f"needs {error.needed // 2**20 + 1} MiB to solve on {SOLVER_WORDS[solver]}, more than the 40 MiB" in (
            message
        )
        assert error.needed > error.limit
    elif error.needed is not None:
        assert f"; it has {error.needed} on {SOLVER_WORDS[solver]}:" in message
        assert error.needed > error.limit
    name = "MAX_STATES" if error.limit == belvane_odds.MAX_STATES else "max_states"
    if unit == "states" and not (solver == "walk" and error.limit == 2_000_000):
        assert f"more than {name} = {error.limit} run states" in message
    # A refusal leaves nothing behind: the next call solves.
    assert belvane_odds.live_odds(1, 100, 5, 30, [2, 3], 500).won > 0


# Settings with the solver that answers each: just their states solve as without a limit, one
# fewer is refused by that solver, whatever the others would need (the lattice hands a tie, a
# stake off the cent grid, an entry below 1 and the objects to the walk).
JUST_ENOUGH = {
    "simulated, a tie the lattice hands over": (belvane_odds.run_odds, (0.0051, 29.04, 0.02, 3.71), "walk"),
    "simulated, on the lattice": (belvane_odds.run_odds, (0.5, 200, 20, 150), "kernel"),
    "simulated, cents on the lattice": (belvane_odds.run_odds, (0.03, 20, 3, 10), "kernel"),
    "live, the convolutions": (belvane_odds.live_odds, CONVOLUTION_SETTING, "convolutions"),
    "simulated, the convolutions": (belvane_odds.run_odds, CONVOLUTION_SETTING[:4], "convolutions"),
    "live, the kernel": (belvane_odds.live_odds, KERNEL_SETTING, "kernel"),
    "live, the stretches": (belvane_odds.live_odds, (1, 100, 2, 100, [5], 500), "stretches"),
    "live, off the cent grid": (belvane_odds.live_odds, (0.001, 1, 0.02, 0.1, [3], 100), "walk"),
    "live, an entry below 1": (belvane_odds.live_odds, (0.5, 100, 5, 30, [0.5, 4], 500), "walk"),
    "live, the objects": (belvane_odds.live_odds, (Fraction(1, 2), 200, 20, 150, "2,2,3", 20), "walk"),
    "live, 5000 entries": (belvane_odds.live_odds, (1, 100, 5, 100, [1] * 5000, math.inf), "stretches"),
}


# The private calls name the convolutions' solver in the singular.
BY_NAME = {"convolutions": "convolutions"}


@pytest.mark.parametrize("call, setting, solver", JUST_ENOUGH.values(), ids=JUST_ENOUGH.keys())
def test_a_setting_is_refused_only_by_the_solver_that_answers_it(call, setting, solver):
    odds = call(*setting)
    by = belvane_odds._run_odds_by if call is belvane_odds.run_odds else belvane_odds._live_odds_by
    assert odds.states > 1
    if solver == "walk":
        assert all(by(lattice, *setting) is None for lattice in ("convolutions", "kernel", "stretches"))
    else:
        assert by(solver, *setting) == odds
    assert call(*setting, max_states=odds.states) == odds
    with pytest.raises(TooLarge) as refused:
        call(*setting, max_states=odds.states - 1)
    assert (refused.value.solver, refused.value.limit) == (solver, odds.states - 1)
    assert refused.value.needed == (None if solver == "walk" else odds.states)


# ---------------------------------------------------------------------------------------------
# No table limit, and long progressions

NO_LIMIT = [
    (0.5, 500, 40, 250, "2,2,3"),
    (1, 500, 25, 500, [2]),
    (0.1, 1000, 10, 500, [3]),
    (2, 5000, 100, 1000, "1,2,3"),
    (0.25, 2000, 50, 2000, [1, 1, 2, 3, 5]),
    (5, 10000, 1000, 10000, [2, 2]),
    (0.05, 500, 5, 100, []),
    (1, 20000, 20, 20000, "2"),
    (1, 50000, 500, 5000, [2]),
    (1, 100, 2, 100, [5]),
]


def on_the_lattice(odds, setting):
    """Whether `odds` is what one of the lattice's solvers gives for the setting, states and all
    (the walk counts its states otherwise)."""
    answers = [belvane_odds._live_odds_by(solver, *setting) for solver in ("convolutions", "kernel", "stretches")]
    assert answers[-1] is not None
    return odds in answers


@pytest.mark.parametrize("setting", NO_LIMIT, ids=str)
def test_no_table_limit_is_a_limit_no_stake_reaches_solved_on_the_lattice(setting):
    odds = belvane_odds.live_odds(*setting, math.inf)
    assert odds == belvane_odds.live_odds(*setting, 1e12)
    assert on_the_lattice(odds, (*setting, math.inf))
    assert odds.table_limit == 0.0 and math.isnan(odds.expected_balance_if_table_limit)


def same_figures(lattice, walk):
    assert lattice[:4] == pytest.approx(walk[:4], rel=0, abs=1e-12)
    assert lattice[4:6] == pytest.approx(walk[4:6], rel=1e-9)
    assert lattice[7:] == pytest.approx(walk[7:], rel=1e-9, nan_ok=True)


LONG = {
    "200 entries of text": (1, 100, 5, 100, "1," * 200, 500),
    "200 entries, no limit": (1, 100, 5, 100, [1] * 200, math.inf),
    "5000 entries": (1, 100, 5, 100, [1] * 5000, math.inf),
    "5000 entries of text": (1, 100, 5, 100, "1," * 5000, 500),
    "5000 entries, a table limit": (2, 100, 5, 60, [1] * 4000 + [2] * 1000, 500),
}


@pytest.mark.parametrize("setting", LONG.values(), ids=LONG.keys())
def test_a_long_progression_is_solved_on_the_lattice_as_the_walk_solves_it(setting):
    odds = belvane_odds.live_odds(*setting)
    assert on_the_lattice(odds, setting)
    same_figures(odds, belvane_odds._walk_live_odds(*setting))


def test_a_long_progression_past_the_walk_is_solved_on_the_lattice():
    setting = (1, 1000, 50, 300, [1] * 5000, math.inf)
    with pytest.raises(TooLarge) as refused:
        belvane_odds._walk_live_odds(*setting)
    assert refused.value.solver == "walk"
    odds = belvane_odds.live_odds(*setting)
    assert on_the_lattice(odds, setting)
    assert odds.won + odds.lost == pytest.approx(1, abs=1e-12)


# ---------------------------------------------------------------------------------------------
# The progression read from a list's own items

PLAIN = [2, 3]
SETTING = (1, 100, 5, 30)
TABLE_LIMIT = 500


class Asked:
    """Which of a subclass's own methods the module called."""

    names = []


class LenRaises(list):
    def __len__(self):
        Asked.names.append("__len__")
        raise RuntimeError("__len__ is not to be called")


class LenHuge(list):
    def __len__(self):
        Asked.names.append("__len__")
        return 2**62


class GetitemRaises(list):
    def __getitem__(self, i):
        Asked.names.append("__getitem__")
        raise RuntimeError("__getitem__ is not to be called")

    def __iter__(self):
        Asked.names.append("__iter__")
        raise RuntimeError("__iter__ is not to be called")


class GetitemLies(list):
    def __getitem__(self, i):
        Asked.names.append("__getitem__")
        return 1000


class LenInterrupts(list):
    def __len__(self):
        Asked.names.append("__len__")
        raise KeyboardInterrupt


class TupleLies(tuple):
    def __len__(self):
        Asked.names.append("__len__")
        return 2**62

    def __getitem__(self, i):
        Asked.names.append("__getitem__")
        return 77


SUBCLASSES = [LenRaises, LenHuge, GetitemRaises, GetitemLies, LenInterrupts, TupleLies]


@pytest.fixture
def asked():
    Asked.names.clear()
    yield Asked.names
    Asked.names.clear()


@pytest.mark.parametrize("kind", SUBCLASSES, ids=lambda k: k.__name__)
def test_a_progression_subclass_is_read_from_its_own_items(kind, asked):
    progression = kind(PLAIN)
    assert belvane_odds.live_odds(*SETTING, progression, TABLE_LIMIT) == belvane_odds.live_odds(
        *SETTING, PLAIN, TABLE_LIMIT
    )
    assert belvane_odds._walk_live_odds(*SETTING, progression, TABLE_LIMIT) == belvane_odds._walk_live_odds(
        *SETTING, PLAIN, TABLE_LIMIT
    )
    assert belvane_odds.live_stakes(1, progression, 8) == belvane_odds.live_stakes(1, PLAIN, 8)
    assert belvane_odds.live_stakes(Fraction(1), progression, 8) == belvane_odds.live_stakes(Fraction(1), PLAIN, 8)
    assert belvane_odds.best_live_base_unit(
        [0.5, 1], *SETTING[1:], progression, TABLE_LIMIT, threads=2
    ) == belvane_odds.best_live_base_unit([0.5, 1], *SETTING[1:], PLAIN, TABLE_LIMIT)
    assert asked == []
    # Nothing was left pending: an unrelated call afterwards is itself.
    assert round(2.5) == 2


@pytest.mark.parametrize("kind", [list, tuple, LenHuge, TupleLies], ids=lambda k: k.__name__)
@pytest.mark.parametrize(
    "last, error, message",
    [
        (0, ValueError, r"progression\[70000\] must be greater than 0, not 0"),
        ("x", TypeError, r"progression\[70000\] is str"),
    ],
)
def test_a_long_progression_is_read_entry_by_entry_in_order(kind, last, error, message, asked):
    # Longer than the slices it is copied in: an entry read twice or skipped shows in the index.
    progression = kind([2] * 70000 + [last] + [2] * 10)
    with pytest.raises(error, match=message):
        belvane_odds.live_odds(*SETTING, progression, TABLE_LIMIT)
    with pytest.raises(error, match=message):
        belvane_odds.live_stakes(1, progression, 1)
    assert asked == []


class Unordered(float):
    """A real number whose comparison raises."""

    def __gt__(self, other):
        raise ZeroDivisionError("not comparable")


class Whole:
    """An item whose strip gives what int() cannot take."""

    def __init__(self, value):
        self.value = value

    def strip(self):
        return self.value


class Items(str):
    """Text whose own split gives items of its own."""

    def __new__(cls, text, items):
        made = super().__new__(cls, text)
        made.items = items
        return made

    def split(self, separator):
        return self.items


class IntRaises:
    def __int__(self):
        raise ArithmeticError("no int of this")

    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "progression, error, message",
    [
        ([2, Unordered(3)], ZeroDivisionError, "^not comparable$"),
        ((Unordered(3),), ZeroDivisionError, "^not comparable$"),
        ("2,x", ValueError, r"^live_\w+\(\): progression '2,x' is not whole numbers separated by commas: 'x' is not"),
        (Items("2,3", [Whole("2"), Whole(IntRaises())]), ArithmeticError, "^no int of this$"),
        (Items("2,3", [Whole("2"), Whole([3])]), TypeError, "int"),
    ],
    ids=["a list entry", "a tuple entry", "a text item", "an item's int", "an item int() refuses"],
)
@pytest.mark.parametrize(
    "call",
    [
        lambda progression: belvane_odds.live_odds(*SETTING, progression, TABLE_LIMIT),
        lambda progression: belvane_odds.live_stakes(1, progression, 3),
    ],
    ids=["live_odds", "live_stakes"],
)
def test_an_error_raised_while_reading_the_progression_is_itself(call, progression, error, message):
    with pytest.raises(error, match=message) as raised:
        call(progression)
    assert type(raised.value) is error and not isinstance(raised.value, SystemError)


# ---------------------------------------------------------------------------------------------
# best_live_base_unit's choices

CANDIDATES = [0.1, 0.2, 0.5, 1, 2, 5]
LIVE = (100, 5, 30, [2, 3], 500)


def chosen_by_hand(candidates, setting, criterion="won", bound=None):
    """The first of the best scores, each from live_odds, as the search documents them."""
    initial_balance, goal, max_loss = setting[:3]
    not_run = 0.0 if criterion == "won" else -math.inf
    best = None
    for candidate in candidates:
        score = not_run
        if candidate <= goal and candidate <= initial_balance and candidate <= max_loss:
            odds = belvane_odds.live_odds(candidate, *setting)
            score = odds.won if criterion == "won" else odds.expected_balance
            if bound is not None and odds.lost > 0 and initial_balance - odds.expected_balance_if_lost > bound:
                score = not_run
        if best is None or score > best[1]:
            best = (candidate, score)
    return best


# The candidate that each criterion and bound picks: the likeliest to win is 1, whose lost runs
# lose 24.68 on average; the best balance is 5, whose first stake is past the loss limit, so that
# it never plays and never loses.
CHOICES = {
    "won": (CANDIDATES, {}, 1),
    "expected_balance": (CANDIDATES, {"criterion": "expected_balance"}, 5),
    "won, the riskiest over the bound": (CANDIDATES, {"max_loss_if_lost": 20}, 2),
    "won, a bound of exactly the riskiest's loss": (CANDIDATES, {"max_loss_if_lost": "riskiest"}, 1),
    "won, none within the bound": (CANDIDATES, {"max_loss_if_lost": 5}, 0.1),
    "expected_balance, a bound that one never losing keeps": (
        CANDIDATES,
        {"criterion": "expected_balance", "max_loss_if_lost": 5},
        5,
    ),
    "expected_balance, none within the bound": (
        CANDIDATES[:-1],
        {"criterion": "expected_balance", "max_loss_if_lost": 5},
        0.1,
    ),
    "won, in the other order": (CANDIDATES[::-1], {"criterion": "won"}, 1),
}


@pytest.mark.parametrize("candidates, options, expected", CHOICES.values(), ids=CHOICES.keys())
def test_the_criterion_and_the_bound_choose_as_live_odds_scores(candidates, options, expected):
    if options.get("max_loss_if_lost") == "riskiest":
        options = {"max_loss_if_lost": LIVE[0] - belvane_odds.live_odds(1, *LIVE).expected_balance_if_lost}
    best = belvane_odds.best_live_base_unit(candidates, *LIVE, **options)
    assert best[0] == expected
    assert best == chosen_by_hand(candidates, LIVE, options.get("criterion", "won"), options.get("max_loss_if_lost"))
    if math.isinf(best[1]) or best[1] == 0.0:
        assert best == (candidates[0], -math.inf if options.get("criterion") == "expected_balance" else 0.0)


@pytest.mark.parametrize("criterion", ["won", "expected_balance"])
def test_the_default_criterion_is_won_and_the_score_is_that_of_live_odds(criterion):
    odds = belvane_odds.live_odds(0.5, *LIVE)
    assert belvane_odds.best_live_base_unit([0.5], *LIVE) == (0.5, odds.won)
    assert belvane_odds.best_live_base_unit([0.5], *LIVE, criterion=criterion, max_loss_if_lost=None) == (
        0.5,
        odds.won if criterion == "won" else odds.expected_balance,
    )


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"criterion": "Won"}, ValueError, r"criterion must be 'won' or 'expected_balance', not 'Won'"),
        ({"criterion": None}, ValueError, r"criterion must be 'won' or 'expected_balance', not None"),
        ({"max_loss_if_lost": "5"}, TypeError, r"argument 'max_loss_if_lost' must be a real number, not str"),
        ({"threads": 0}, ValueError, r"threads must be 1 or more, or None, not 0"),
        ({"threads": 2.0}, TypeError, r"argument 'threads' must be an integer, not float"),
    ],
    ids=repr,
)
def test_options_that_cannot_be_used_are_refused(options, error, message):
    with pytest.raises(error, match=message):
        belvane_odds.best_live_base_unit(CANDIDATES, *LIVE, **options)


SEARCH = (500, 40, 250, "2,2,3", 100)


def states_of(base_unit):
    return belvane_odds.live_odds(base_unit, *SEARCH).states


def test_skip_too_large_lists_the_refused_and_ranks_the_rest():
    candidates = [0.05, 0.5, 0.02, 1, 2, 60]
    limit = states_of(0.5)
    assert states_of(0.05) > limit and states_of(0.02) > limit
    assert max(states_of(b) for b in (0.5, 1, 2)) <= limit
    best, score, refused = belvane_odds.best_live_base_unit(candidates, *SEARCH, max_states=limit, skip_too_large=True)
    assert refused == [0.05, 0.02]
    assert (best, score) == chosen_by_hand([0.5, 1, 2, 60], SEARCH)
    # Without skip_too_large the first refusal in order is raised.
    with pytest.raises(TooLarge) as raised:
        belvane_odds.best_live_base_unit(candidates, *SEARCH, max_states=limit)
    assert (raised.value.needed, raised.value.limit) == (states_of(0.05), limit)
    # Nothing refused: the list is empty, and the pair is the plain call's.
    assert belvane_odds.best_live_base_unit(candidates, *SEARCH, skip_too_large=True) == (
        *belvane_odds.best_live_base_unit(candidates, *SEARCH),
        [],
    )


def test_every_candidate_refused_raises_the_first_refusal():
    candidates = [0.2, 0.05, 0.5]
    with pytest.raises(TooLarge) as raised:
        belvane_odds.best_live_base_unit(candidates, *SEARCH, max_states=10, skip_too_large=True)
    assert (raised.value.needed, raised.value.limit) == (states_of(0.2), 10)
    # A candidate that is not run is not refused: it is the choice, with the score of one not run.
    assert belvane_odds.best_live_base_unit([*candidates, 60], *SEARCH, max_states=10, skip_too_large=True) == (
        60,
        0.0,
        candidates,
    )


def test_an_endless_iterable_of_candidates_is_a_value_error():
    with pytest.raises(ValueError, match=r"^best_live_base_unit\(\): candidates holds more than 1000000 base units$"):
        belvane_odds.best_live_base_unit(itertools.repeat(0.5), *LIVE)


def test_a_million_candidates_are_read():
    # Above the goal, none is run: the first is chosen with the score of one not run.
    assert belvane_odds.best_live_base_unit(itertools.repeat(60, 1_000_000), *LIVE) == (60, 0.0)
    with pytest.raises(ValueError, match="more than 1000000"):
        belvane_odds.best_live_base_unit(itertools.repeat(60, 1_000_001), *LIVE)
