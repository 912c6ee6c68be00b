"""How far up its stake ladder a live run can get from its starting balance, and the most it can
lose. A run that loses every spin from the start climbs one level a spin until the floor (or
the table's limit) stops it; a run that has won first stands higher and can climb further, so
the levels any run plays, and its lowest end, are found by walking every state a run can reach
(its balance, the balance of its last reset and its level) with the live run's own stakes
(belvane_odds.live_stakes), roundings and stop tests. A setting of more states than the walk
takes gets bounds instead: a run at level k >= 2 has lost the stake of level k - 1 from a balance
below the goal, so it plays level k only where those two stakes fit between the floor and the
goal."""

from dataclasses import dataclass

import belvane_odds

# The most states the walk visits before it gives bounds instead (a few tenths of a second).
WALK_STATES = 120_000
# Stakes are asked for in blocks of levels.
LEVELS_BLOCK = 96


@dataclass
class Stop:
    """Where a run stops short of the goal."""

    level: int  # the level whose stake it does not place
    balance: object  # what it has left there
    reason: str  # "floor" or "table limit"


@dataclass
class Reach:
    stakes: list  # the stake of each level, from level 1 up to the one where every run stops
    all_lost: Stop  # a run that loses every spin from the start
    top: int  # the highest level a run plays (0: none plays a stake); at most that, when not exact
    exact: bool  # whether the walk saw every state (else top is a bound, and highest and worst unknown)
    highest: object = None  # the most a run has at level top + 1
    worst: Stop = None  # the lowest end of any run

    @property
    def stop_level(self):
        """The level that no run plays."""
        return self.top + 1


def plays(balance, stake, initial_balance, goal, max_loss, table_limit):
    """The live run's loop test, as the run computes it."""
    return (
        balance < initial_balance + goal
        and balance - stake >= initial_balance - max_loss
        and round(stake / 10, 2) <= table_limit
    )


def stakes_up_to(base_unit, progression, setting):
    """The stakes from level 1 up to the first level that no run can play by bound(), that one
    included, or as far as the run's levels go."""
    most = len(progression) + 1001  # the user's multipliers and the run's 1000 appended ones
    levels = min(LEVELS_BLOCK, most)
    while True:
        stakes = belvane_odds.live_stakes(base_unit, list(progression), levels)
        top = bound(stakes, *setting)
        if top < levels or levels == most:
            return stakes[: top + 1]
        levels = min(2 * levels, most)


def all_lost(stakes, initial_balance, goal, max_loss, table_limit):
    balance = round(initial_balance, 2)
    for level, stake in enumerate(stakes, 1):
        if not plays(balance, stake, initial_balance, goal, max_loss, table_limit):
            reason = "floor" if balance - stake < initial_balance - max_loss else "table limit"
            return Stop(level, balance, reason)
        balance = round(balance - stake, 2)
    return None


def bound(stakes, initial_balance, goal, max_loss, table_limit):
    """The highest level any run can play: level 1 from the start, a level k >= 2 only where the
    stakes of k - 1 and k together fit between the floor and the goal (to the cent, which the
    roundings may add) and its street's stake is within the table's limit."""
    room = (initial_balance + goal) - (initial_balance - max_loss) + 0.01
    for level, stake in enumerate(stakes, 1):
        if level == 1:
            fits = plays(round(initial_balance, 2), stake, initial_balance, goal, max_loss, table_limit)
        else:
            fits = stakes[level - 2] + stake < room and round(stake / 10, 2) <= table_limit
        if not fits:
            return level - 1
    return len(stakes)


def walk(stakes, initial_balance, goal, max_loss, table_limit, most=WALK_STATES):
    """(top, highest, worst) over every state a run reaches, or None past `most` states."""
    start = round(initial_balance, 2)
    first = (start, start, 1)
    seen, todo = {first}, [first]
    top, highest, worst = 0, {}, None
    while todo:
        balance, last, level = todo.pop()
        highest[level] = max(highest.get(level, balance), balance)
        stake = stakes[level - 1]
        if not plays(balance, stake, initial_balance, goal, max_loss, table_limit):
            if worst is None or balance < worst.balance:
                reason = "floor" if balance - stake < initial_balance - max_loss else "table limit"
                worst = Stop(level, balance, reason)
            continue
        top = max(top, level)
        lost = round(balance - stake, 2)
        won = round(lost + 12 * (stake / 10), 2)
        after_win = (won, round(won, 2), 1) if won >= round(last, 2) else (won, last, level)
        for state in (after_win, (lost, last, level + 1)):
            if state not in seen:
                if len(seen) >= most:
                    return None
                seen.add(state)
                todo.append(state)
    return top, highest.get(top + 1), worst


def reach(base_unit, initial_balance, goal, max_loss, progression, table_limit, most=WALK_STATES):
    setting = (initial_balance, goal, max_loss, table_limit)
    stakes = stakes_up_to(base_unit, progression, setting)
    most_levels = bound(stakes, *setting)
    lost = all_lost(stakes, *setting)
    walked = walk(stakes, *setting, most) if len(stakes) > most_levels else None
    if walked is None:
        return Reach(stakes, lost, most_levels, False)
    top, highest, worst = walked
    return Reach(stakes[: top + 1], lost, top, True, highest, worst)
