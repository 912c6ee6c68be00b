"""Why a live run stopped, in words and numbers. The run stops at the first of its three tests
that fails (goal, floor, table limit) for the stake it would place next; that stake is never
placed, so it is worked out again here from the spins the table played, with the run's own
stake rule and roundings."""
import math
from dataclasses import dataclass

from demo.formats import money

# The run appends this many levels of 2 to the user's progression.
APPENDED_LEVELS = 1000


@dataclass
class Stop:
    reason: str        # "goal", "floor", "table limit" or "no stake"
    text: str
    balance: object
    next_stake: object
    stakes: list       # the stake of every spin, as the rule gives it


def replay(base_unit, initial_balance, progression, wins):
    """Balance, next stake and the stakes spin by spin of a run whose spins won or lost as
    `wins` says."""
    prog = list(progression) + [2] * APPENDED_LEVELS
    balance = last_balance = round(initial_balance, 2)
    bet_amount = round(10 * base_unit, 2)
    counter = -1
    stakes = []
    for won in wins:
        stakes.append(bet_amount)
        balance = round(balance - bet_amount, 2)
        if won:
            balance = round(balance + 12 * (bet_amount / 10), 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                counter = -1
                bet_amount = round(10 * base_unit, 2)
        else:
            counter += 1
            bet_amount = round((10 * base_unit) * math.prod(prog[i] for i in range(counter, -1, -1)), 2)
    return balance, bet_amount, stakes


def explain(base_unit, initial_balance, goal, max_loss, progression, street_limit, wins, currency):
    balance, stake, stakes = replay(base_unit, initial_balance, progression, wins)
    floor = initial_balance - max_loss
    street = round(stake / 10, 2)

    def m(value):
        return money(value, currency)

    if balance >= initial_balance + goal:
        return Stop("goal", f"goal reached: balance {m(balance)} is at least {m(initial_balance + goal)} "
                            f"(start {m(initial_balance)} + goal {m(goal)})", balance, stake, stakes)
    which = "next stake" if wins else "no stake possible: the first stake"
    reason = "floor" if wins else "no stake"
    if balance - stake < floor:
        text = (f"{which} {m(stake)} would cross the floor {m(floor)} "
                f"(start {m(initial_balance)} - loss limit {m(max_loss)})")
        if wins:
            text += f": balance {m(balance)} - {m(stake)} = {m(balance - stake)}"
        return Stop(reason, text, balance, stake, stakes)
    if street > street_limit:
        which = "street stake" if wins else "no stake possible: the first street stake"
        return Stop("table limit" if wins else "no stake",
                    f"{which} {m(street)} (a tenth of the stake {m(stake)}) above the table limit {m(street_limit)}",
                    balance, stake, stakes)
    return Stop("unknown", "the run's stop test does not fail here", balance, stake, stakes)
