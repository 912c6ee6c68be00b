"""Plain-Python references for the exact odds of the simulated run: every spin sequence of a run
enumerated to its end, and the run's chain solved by memoised recursion. Both compute with the
numbers they are given and the built-in round, as the strategy's own Python would; the run itself
is run_reference's, and the live run's chain is live_reference's."""

import math
from fractions import Fraction

from run_reference import EUROPEAN, find_bet_amount

HIT_NUMBERS = list(range(4, 34))
MISS_NUMBERS = [0, 1, 2, 3, 34, 35, 36]


def stake(Level, base_unit):
    """find_bet_amount at multiplier 3 in mode "Agressive", which reads no balance."""
    return find_bet_amount(Level, 3, base_unit, "Agressive", None, None)


class Unscripted(Exception):
    """The run asked for a spin beyond the sequence being tried."""


def every_run(run, max_spins=60):
    """Calls run(spin_wheel) once for every hit/miss sequence that a run can play to its end,
    the wheel answering from the sequence (varied numbers of the hit band and outside it).
    Yields (sequence, what run returned); a sequence is a tuple of booleans, True for a hit."""
    pending = [()]
    while pending:
        sequence = pending.pop()
        answers = iter(sequence)
        played = []

        def spin_wheel():
            try:
                hit = next(answers)
            except StopIteration:
                raise Unscripted from None
            played.append(hit)
            numbers = HIT_NUMBERS if hit else MISS_NUMBERS
            return numbers[len(played) % len(numbers)]

        try:
            result = run(spin_wheel)
        except Unscripted:
            assert len(sequence) < max_spins, "a run of this setting is longer than the test expects"
            pending.append(sequence + (True,))
            pending.append(sequence + (False,))
            continue
        assert len(played) == len(sequence)
        yield sequence, result


def probability(sequence, p=EUROPEAN):
    hits = sum(sequence)
    return p**hits * (1 - p) ** (len(sequence) - hits)


def chain(base_unit, initial_balance, goal, max_loss, p=EUROPEAN, exact=False):
    """The run's chain solved state by state: (chance, expected balance, expected balance of the
    runs that miss, expected spins, states). A state's key holds the types of its amounts.
    With `exact`, the probabilities and the figures are Fractions (the run's amounts stay the
    numbers it computes)."""
    number = Fraction if exact else float
    if exact:
        p = Fraction(p)
    initial_balance = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    q = 1 - p
    solved = {}  # key -> (reached, missed, balance if reached, balance if missed, spins), each times its chance

    def key(state):
        b, h, level = state
        return b, type(b), h, type(h), level

    def successors(state):
        b, h, level = state
        s = stake(level, base_unit)
        paid = round(b - s, 2)
        won = paid + round(12 * s / 10, 2)
        hit = (won, won, 1) if won > h else (won, h, level)
        return hit, (paid, h, level + 1)

    def final(state):
        b, _, level = state
        return not (b >= (initial_balance - max_loss) + stake(level, base_unit) and b < initial_balance + goal)

    states = set()
    stack = [(balance, initial_balance, 1)]
    while stack:
        state = stack[-1]
        k = key(state)
        states.add(k)
        if k in solved:
            stack.pop()
            continue
        if final(state):
            b = state[0]
            reached = b >= initial_balance + goal
            zero = number(0)
            solved[k] = (
                number(reached),
                number(not reached),
                number(b) if reached else zero,
                zero if reached else number(b),
                zero,
            )
            stack.pop()
            continue
        hit, miss = successors(state)
        wanted = [s for s, w in ((hit, p > 0), (miss, q > 0)) if w and key(s) not in solved and key(s) != k]
        if wanted:
            stack.extend(wanted)
            continue
        m = solved[key(miss)] if q > 0 else None
        if p > 0 and key(hit) == k:
            v = m[:4] + (m[4] + 1 / q,)
        elif p == 0:
            v = m[:4] + (1 + m[4],)
        elif q == 0:
            h = solved[key(hit)]
            v = h[:4] + (1 + h[4],)
        else:
            h = solved[key(hit)]
            v = tuple(p * a + q * b for a, b in zip(h, m))
            v = v[:4] + (1 + (p * h[4] + q * m[4]),)
        solved[k] = v
        stack.pop()
    reached, missed, reach_balance, miss_balance, spins = solved[key((round(initial_balance, 2), initial_balance, 1))]
    return (
        reached,
        reach_balance + miss_balance,
        (miss_balance / missed if missed else math.nan),
        spins,
        len(states),
    )
