"""Small settings of both runs drawn at random for the property tests of the exact odds: amounts
on the cent grid and off it, progressions as text, lists and tuples, table limits, hit
probabilities, and the boundaries where a solver's thresholds decide, built on purpose from the
run's own stakes rather than left to luck: a balance exactly at the floor plus the stake, a
street's stake exactly at the table's limit, a win landing exactly on the target or on the
balance of the last reset."""

import math

import Belvane
import live_reference
from hypothesis import strategies as st
from odds_reference import stake as simulated_stake


def cents(x):
    return round(x * 100)


def simulated_landing_exactly_on_the_high(base_unit, depth=6):
    """Whether some hit above level 1 of the simulated run at this base unit lands exactly on its
    high (not above it, so the run keeps its level), within `depth` spins of a reset."""

    def lands(balance, high, level, depth):
        if depth == 0:
            return False
        s = simulated_stake(level, base_unit)
        paid = round(balance - s, 2)
        won = paid + round(12 * s / 10, 2)
        if won == high and level > 1:
            return True
        after_hit = (won, won, 1) if won > high else (won, high, level)
        return lands(*after_hit, depth - 1) or lands(paid, high, level + 1, depth - 1)

    return lands(100.0, 100.0, 1, depth)


# Base units whose stakes round so that a hit of the simulated run can land exactly on its high:
# only stakes of a few cents do.
SIMULATED_TIES = [m / 10000 for m in range(1, 100) if simulated_landing_exactly_on_the_high(m / 10000)]

# Progressions whose first stakes bring a win back exactly to the balance of the last reset: a
# loss then a win at 5 times the stake, two losses then a win at 10 times, and so on.
LANDING_PREFIXES = [[5], [1, 10], [2, 7.5], [4, 6.25], [1, 1, 15]]

PROBABILITIES = st.one_of(st.sampled_from([30 / 37, 0.5, 18 / 37, 0.0, 1.0]), st.floats(0.01, 0.99))


@st.composite
def base_units(draw, ties=()):
    kind = draw(st.sampled_from(["cents"] * 4 + ["thousandths", "int", "odd", "tie"]))
    if kind == "cents":
        return draw(st.integers(1, 150)) / 100
    if kind == "thousandths":
        return draw(st.integers(1, 400)) / 1000
    if kind == "int":
        return draw(st.integers(1, 3))
    if kind == "odd":
        return draw(st.sampled_from([0.125, 0.105, 0.035, 0.0051, 1 / 3, 0.1 + 0.2, 2.675]))
    return draw(st.sampled_from(ties or SIMULATED_TIES))


@st.composite
def balances(draw):
    """A starting balance: whole cents, or one that the run rounds on entry, now and then one of
    billions."""
    whole = draw(st.integers(1, 20000))
    kind = draw(st.sampled_from(["cents"] * 3 + ["int", "+0.004", "+0.005", "3 decimals", "float sums", "large"]))
    if kind == "cents":
        return whole / 100
    if kind == "large":
        # Billions, on both sides of the most cents that the lattice takes.
        return 2 ** draw(st.integers(30, 36)) + whole / 100
    if kind == "int":
        return whole // 100 + 1
    if kind == "+0.004":
        return whole / 100 + 0.004
    if kind == "+0.005":
        return whole / 100 + 0.005
    if kind == "3 decimals":
        return (whole * 10 + draw(st.integers(1, 9))) / 1000
    return whole / 100 + 0.1 + 0.2


@st.composite
def amount_of_units(draw, base_unit, least, usual, most):
    """A goal or a loss limit: a number of base units (from `usual` on, now and then fewer), on
    the cent grid or not."""
    units = draw(st.integers(usual, most) if draw(st.integers(0, 5)) else st.integers(least, usual))
    kind = draw(st.sampled_from(["cents", "units", "odd cents", "int"]))
    if kind == "cents":
        return round(units * base_unit, 2)
    if kind == "units":
        return units * base_unit
    if kind == "odd cents":
        return round(units * base_unit, 2) + draw(st.sampled_from([0.01, -0.01, 0.005, 0.001]))
    return round(units * base_unit) or units


def simulated_balance_after(base_unit, initial_balance, sequence):
    """The simulated run's balance after the spins of `sequence` (True for a hit), by its rules
    and whatever its tests say."""
    balance = high = round(round(initial_balance, 2), 2)
    level = 1
    for hit in sequence:
        s = simulated_stake(level, base_unit)
        balance = round(balance - s, 2)
        if hit:
            balance = balance + round(12 * simulated_stake(level, base_unit) / 10, 2)
            if balance > high:
                high, level = balance, 1
        else:
            level += 1
    return balance


def live_balance_after(base_unit, initial_balance, prog, sequence):
    """The live run's balance and level (counter) after the spins of `sequence`."""
    balance = last = round(initial_balance, 2)
    counter = -1
    for hit in sequence:
        s = live_reference.level_stake(base_unit, prog, counter)
        balance = round(balance - s, 2)
        if hit:
            balance = round(balance + 12 * (s / 10), 2)
        last, counter = live_reference.after_spin(balance, last, counter, hit)
    return balance, counter


def misses_then_hit():
    return st.integers(0, 3).map(lambda misses: (False,) * misses + (True,))


@st.composite
def simulated_settings(draw, size=1, base_unit=None):
    """(base_unit, initial_balance, goal, max_loss), a few boundaries built in; `size` times as
    many base units of goal and loss limit at most, the base unit drawn from `base_unit` where
    given."""
    base_unit = draw(base_units() if base_unit is None else base_unit)
    initial_balance = draw(balances())
    goal = draw(amount_of_units(base_unit, -1, 3, 30 * size))
    max_loss = draw(amount_of_units(base_unit, 0, 10, 90 * size))
    start = round(initial_balance, 2)
    if draw(st.integers(0, 2)) == 0:
        # The floor exactly one stake below the balance that k misses leave.
        k = draw(st.integers(0, 5))
        after = simulated_balance_after(base_unit, initial_balance, (False,) * k)
        floor = after - simulated_stake(k + 1, base_unit)
        max_loss = (cents(start) - cents(floor)) / 100
    if draw(st.integers(0, 2)) == 0:
        # The target exactly where a few misses and a hit, or a few hits, leave the balance.
        sequence = draw(st.one_of(misses_then_hit(), st.integers(1, 4).map(lambda hits: (True,) * hits)))
        after = simulated_balance_after(base_unit, initial_balance, sequence)
        if after > start:
            goal = (cents(after) - cents(start)) / 100
    return base_unit, initial_balance, goal, max_loss


@st.composite
def progressions(draw):
    """The user's progression, and the same as the run reads it (a list)."""
    entry = st.one_of(st.integers(1, 6), st.integers(1, 6), st.sampled_from([1.5, 2.5, 1.1, 1.7, 2.25, 3.0]))
    entries = draw(st.lists(entry, max_size=4))
    if draw(st.integers(0, 3)) == 0:
        entries = draw(st.sampled_from(LANDING_PREFIXES)) + entries
    if draw(st.integers(0, 9)) == 0:
        # An entry below 1, which only the walk takes.
        entries.insert(draw(st.integers(0, len(entries))), draw(st.sampled_from([0.5, 0.75, 0.9])))
    form = draw(st.sampled_from(["list", "tuple", "text"]))
    if form == "text" and all(type(e) is int for e in entries):
        text = draw(st.sampled_from([",", ", ", " ,"])).join(map(str, entries))
        return text, Belvane.process_data({"Belvane_progs": text})
    if form == "tuple":
        return tuple(entries), entries
    return entries, entries


@st.composite
def live_settings(draw, size=1):
    """(base_unit, initial_balance, goal, max_loss, progression, table_limit), a few boundaries
    built in; `size` times as many base units of goal and loss limit at most."""
    base_unit = draw(base_units(ties=[0.001, 0.002, 0.003]))
    progression, read = draw(progressions())
    prog = live_reference.multipliers(read)
    initial_balance = draw(balances())
    goal = draw(amount_of_units(base_unit, -1, 3, 30 * size))
    max_loss = draw(amount_of_units(base_unit, 0, 10, 90 * size))
    start = round(initial_balance, 2)
    if draw(st.integers(0, 2)) == 0:
        # The balance after k losses exactly at the floor plus the next stake.
        k = draw(st.integers(0, 5))
        after, counter = live_balance_after(base_unit, initial_balance, prog, (False,) * k)
        floor = after - live_reference.level_stake(base_unit, prog, counter)
        max_loss = (cents(initial_balance) - cents(floor)) / 100
    if draw(st.integers(0, 2)) == 0:
        # The target exactly where a few losses and a win, or a few wins, leave the balance.
        sequence = draw(st.one_of(misses_then_hit(), st.integers(1, 4).map(lambda hits: (True,) * hits)))
        after, _ = live_balance_after(base_unit, initial_balance, prog, sequence)
        if after > start:
            goal = (cents(after) - cents(initial_balance)) / 100
    kind = draw(st.sampled_from(["cents", "a street's stake", "just below one", "cents", "a street's stake", "none"]))
    if kind == "none":
        table_limit = math.inf
    elif kind == "cents":
        table_limit = round(draw(st.integers(1, 40) if draw(st.integers(0, 5)) else st.just(0)) * base_unit, 2)
    else:
        street = round(live_reference.level_stake(base_unit, prog, draw(st.integers(-1, 4))) / 10, 2)
        table_limit = street if kind == "a street's stake" else round(street - 0.01, 2)
    return base_unit, initial_balance, goal, max_loss, progression, table_limit


@st.composite
def off_the_grid(draw, balance):
    """`balance` moved off the cent grid by less than a cent: by a few thousandths, by a float
    sum's last bits, or to a random third decimal."""
    whole = round(balance, 2)
    kind = draw(st.sampled_from(["thousandths", "a tie of the rounding", "a float sum", "a hair"]))
    if kind == "thousandths":
        return round(whole + draw(st.sampled_from([-9, -5, -4, -1, 1, 4, 6, 9])) / 1000, 3)
    if kind == "a tie of the rounding":
        return whole + draw(st.sampled_from([0.005, -0.005, 0.0049, 0.0051]))
    if kind == "a float sum":
        # Sums that the run rounds back onto the grid, a bit or two off it as floats.
        return draw(st.sampled_from([whole - 0.3 + 0.1 + 0.2, whole + 0.1 + 0.2 - 0.3, (whole - 0.2) + 0.2]))
    return whole + draw(st.sampled_from([1e-9, -1e-9, 1e-12]))
