"""The live run's rules written as plain Python, as Belvane_Strategy computes them (with the
numbers given, the built-in round and math.prod looked up at each use), and its chain solved in
exact rationals."""

import math
from fractions import Fraction

from run_reference import EUROPEAN


def multipliers(progression):
    """The multipliers the run climbs: the user's, then 1000 doublings."""
    return list(progression) + [2] * 1000


def products(prog, counter):
    """The entries whose product a level's stake takes, in the order the run multiplies them."""
    return prog[counter::-1]


def level_stake(base_unit, prog, counter):
    """The stake at `counter` losses past the reset (-1 at the reset itself)."""
    if counter < 0:
        return round(10 * base_unit, 2)
    return round((10 * base_unit) * math.prod(products(prog, counter)), 2)


def after_spin(balance, last, counter, hit):
    """(balance of the last reset, counter) after a spin that left the balance at `balance`: a
    miss climbs a level, a hit at least back at the last reset's balance resets."""
    if not hit:
        return last, counter + 1
    if balance >= round(last, 2):
        return round(balance, 2), -1
    return last, counter


def live_chain(base_unit, initial_balance, goal, max_loss, progression, table_limit, p=EUROPEAN):
    """The live run's chain solved in exact rationals: its states computed with the numbers given
    and the built-in round, as Belvane_Strategy computes them, and only the probabilities exact.
    Gives (won, lost, table_limit, tied, expected balance, expected spins) as Fractions."""
    return solved_chain(base_unit, initial_balance, goal, max_loss, progression, table_limit, p)[:6]


def balances_by_outcome(base_unit, initial_balance, goal, max_loss, progression, table_limit, p=EUROPEAN):
    """The expected final balance of the runs that end in each outcome (won, lost, table_limit,
    tied), as Fractions, None for an outcome of probability 0."""
    v = solved_chain(base_unit, initial_balance, goal, max_loss, progression, table_limit, p)
    return tuple(v[6 + i] / v[i] if v[i] else None for i in range(4))


def solved_chain(base_unit, initial_balance, goal, max_loss, progression, table_limit, p=EUROPEAN):
    """The chain's figures: the four outcomes' probabilities, the expected balance and spins,
    then the expected balance times each outcome's indicator.

    Each stretch from a reset state (counter -1) is solved as a + r x, x the value of that state
    and r the chance of coming back to it, then x = a / (1 - r)."""
    prog = multipliers(progression)
    p = Fraction(p)
    q = 1 - p

    def stake(counter):
        return level_stake(base_unit, prog, counter)

    def key(state):
        b, last, counter = state
        return b, type(b), last, type(last), counter

    def outcome(state):
        """The report's outcome where the stop test fails, else None."""
        b, _, counter = state
        s = stake(counter)
        if b < initial_balance + goal and b - s >= initial_balance - max_loss and round(s / 10, 2) <= table_limit:
            return None
        if b >= initial_balance + goal:
            return 0
        if b < initial_balance - max_loss + s and b != initial_balance:
            return 1
        return 2 if round(s / 10, 2) > table_limit else 3

    def successors(state):
        b, last, counter = state
        s = stake(counter)
        balance = round(b - s, 2)
        won = round(balance + 12 * (s / 10), 2)
        return (
            (p, (won, *after_spin(won, last, counter, True))),
            (q, (balance, *after_spin(balance, last, counter, False))),
        )

    solved = {}  # key -> (values, r): the values as a + r x, relative to the open stretch
    expanding, pivots = set(), []
    start = round(initial_balance, 2)
    stack = [(start, start, -1)]
    while stack:
        state = stack[-1]
        k = key(state)
        if k in solved:
            stack.pop()
            continue
        end = outcome(state)
        if end is not None:
            values = [Fraction(0)] * 10
            values[end] = Fraction(1)
            values[4] = values[6 + end] = Fraction(state[0])
            solved[k] = values, Fraction(0)
            stack.pop()
            continue
        nexts = [(w, s) for w, s in successors(state) if w > 0]
        if k not in expanding:
            expanding.add(k)
            if state[2] == -1:
                pivots.append(k)
            stack += [s for _, s in nexts if key(s) not in solved and key(s) not in expanding]
            continue
        values, r, stays = [Fraction(0)] * 10, Fraction(0), Fraction(0)
        for w, s in nexts:
            ks = key(s)
            if ks == k:
                stays += w
            elif ks in solved:
                v, back = solved[ks]
                values = [a + w * b for a, b in zip(values, v)]
                r += w * back
            else:
                assert ks == pivots[-1], "a cycle other than a return to the reset state"
                r += w
        values[5] += 1
        values = [a / (1 - stays) for a in values]
        r /= 1 - stays
        if pivots and pivots[-1] == k:
            pivots.pop()
            values, r = [a / (1 - r) for a in values], Fraction(0)
        solved[k] = values, r
        expanding.discard(k)
        stack.pop()
    return tuple(solved[key((start, start, -1))][0])
