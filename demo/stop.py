"""Why a live run stopped, in words and numbers. The run stops at the first of its three tests
that fails (goal, floor, table limit) for the stake it would place next; that stake is never
placed, so it is found here on the run's own stake ladder (belvane_odds.live_stakes), at the
level the spins the table played left the run on."""

from dataclasses import dataclass

import belvane_odds

from demo.formats import money


@dataclass
class Stop:
    reason: str  # "goal", "floor", "table limit" or "no stake"
    text: str
    balance: object
    next_stake: object
    stakes: list  # the stake of every spin, as the rule gives it


def replay(base_unit, initial_balance, progression, wins, balances):
    """Balance, next stake and the stakes spin by spin of a run whose spins won or lost as
    `wins` says and left the run's balance at `balances`, one a spin."""
    balance = last_balance = round(initial_balance, 2)
    level = 1
    levels = []
    for won, balance in zip(wins, balances):
        levels.append(level)
        # A loss climbs a level; a win goes back to the first only with the balance back at
        # its best.
        if not won:
            level += 1
        elif balance >= last_balance:
            last_balance, level = balance, 1
    ladder = belvane_odds.live_stakes(base_unit, progression, max(levels + [level]))
    return balance, ladder[level - 1], [ladder[k - 1] for k in levels]


def explain(base_unit, initial_balance, goal, max_loss, progression, street_limit, wins, balances, currency):
    balance, stake, stakes = replay(base_unit, initial_balance, progression, wins, balances)
    floor = initial_balance - max_loss
    street = round(stake / 10, 2)

    def m(value):
        return money(value, currency)

    if balance >= initial_balance + goal:
        return Stop(
            "goal",
            f"goal reached: balance {m(balance)} is at least {m(initial_balance + goal)} "
            f"(start {m(initial_balance)} + goal {m(goal)})",
            balance,
            stake,
            stakes,
        )
    which = "next stake" if wins else "no stake possible: the first stake"
    reason = "floor" if wins else "no stake"
    if balance - stake < floor:
        text = (
            f"{which} {m(stake)} would cross the floor {m(floor)} "
            f"(start {m(initial_balance)} - loss limit {m(max_loss)})"
        )
        if wins:
            text += f": balance {m(balance)} - {m(stake)} = {m(balance - stake)}"
        return Stop(reason, text, balance, stake, stakes)
    if street > street_limit:
        which = "street stake" if wins else "no stake possible: the first street stake"
        return Stop(
            "table limit" if wins else "no stake",
            f"{which} {m(street)} (a tenth of the stake {m(stake)}) above the table limit {m(street_limit)}",
            balance,
            stake,
            stakes,
        )
    return Stop("unknown", "the run's stop test does not fail here", balance, stake, stakes)
