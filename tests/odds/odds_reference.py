"""Plain-Python references for the exact odds: the simulated run written out step by step, every
spin sequence of a run enumerated to its end, the simulated run's chain solved by
memoised recursion, and the live run's chain solved in exact rationals.
All of them compute with the numbers they are given and the built-in round, as the strategy's
own Python would."""
import math
from fractions import Fraction

from run_reference import find_bet_amount

HIT_NUMBERS = list(range(4, 34))
MISS_NUMBERS = [0, 1, 2, 3, 34, 35, 36]
EUROPEAN = 30 / 37


def stake(Level, base_unit):
    """find_bet_amount at multiplier 3 in mode "Agressive", which reads no balance."""
    return find_bet_amount(Level, 3, base_unit, "Agressive", None, None)


def simulate(base_unit, initial_balance, goal, max_loss, spin_wheel):
    """One simulated run: ("yes" or "no", final balance, spins played)."""
    initial_balance = round(initial_balance, 2)
    initial_balance_1 = initial_balance
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    Level = 1
    spins = 0
    while (balance >= (initial_balance - max_loss) + stake(Level, base_unit)
           and balance < initial_balance + goal):
        result = spin_wheel()
        spins += 1
        bet_amount = stake(Level, base_unit)
        balance = round(balance - bet_amount, 2)
        if 4 <= result <= 33:
            balance = balance + round(12 * stake(Level, base_unit) / 10, 2)
            if balance > initial_balance_1:
                Level = 1
                initial_balance_1 = balance
        else:
            Level = Level + 1
    return ("yes" if balance >= initial_balance + goal else "no"), balance, spins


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
    return p ** hits * (1 - p) ** (len(sequence) - hits)


def chain(base_unit, initial_balance, goal, max_loss, p=EUROPEAN):
    """The run's chain solved state by state: (chance, expected balance, expected balance of the
    runs that miss, expected spins, states). A state's key holds the types of its amounts."""
    initial_balance = round(initial_balance, 2)
    balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    q = 1 - p
    solved = {}  # key -> (reached, missed, balance, miss balance, spins)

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
        return not (b >= (initial_balance - max_loss) + stake(level, base_unit)
                    and b < initial_balance + goal)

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
            solved[k] = (float(reached), float(not reached), float(b), 0.0 if reached else float(b), 0.0)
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
    reached, missed, balance, miss_balance, spins = solved[key((round(initial_balance, 2), initial_balance, 1))]
    return reached, balance, (miss_balance / missed if missed else float("nan")), spins, len(states)


def live_chain(base_unit, initial_balance, goal, max_loss, progression, table_limit, p=EUROPEAN):
    """The live run's chain solved in exact rationals: its states computed with the numbers given
    and the built-in round, as Belvane_Strategy computes them, and only the probabilities exact.
    Gives (won, lost, table_limit, tied, expected balance, expected spins) as Fractions.

    Each stretch from a reset state (counter -1) is solved as a + r x, x the value of that state
    and r the chance of coming back to it, then x = a / (1 - r)."""
    prog = list(progression) + [2] * 1000
    p = Fraction(p)
    q = 1 - p

    def stake(counter):
        if counter < 0:
            return round(10 * base_unit, 2)
        return round((10 * base_unit) * math.prod(prog[counter::-1]), 2)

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
        hit = (won, round(won, 2), -1) if won >= round(last, 2) else (won, last, counter)
        return ((p, hit), (q, (balance, last, counter + 1)))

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
            values = [Fraction(0)] * 6
            values[end] = Fraction(1)
            values[4] = Fraction(state[0])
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
        values, r, stays = [Fraction(0)] * 6, Fraction(0), Fraction(0)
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
