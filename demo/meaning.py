"""What the settings mean in money, before the run and beside its odds: how the progression was
read, the stakes it leads to level by level, and the odds of a session said in words."""

import math

import belvane_odds

from demo import runs
from demo.formats import duration, money, percent

# The ladder shows this many levels at most; the run's progression holds 1000 levels and more.
LADDER_ROWS = 24
LADDER_LEVELS = 4 * LADDER_ROWS


def progression_read(text, progression):
    """How the progression text was read, and what the run plays with it."""
    read = f"progression {text!r} read as the live run reads the host's form"
    if not progression:
        return f"{read}: none: the stake doubles after each loss"
    multipliers = ", ".join(str(m) for m in progression)
    return f"{read}: multipliers {multipliers}; then the stake doubles after each further loss"


def amount(value):
    return f"{value:,.2f}"


def ladder(base_unit, balance, loss_limit, progression, table_limit, currency):
    """The stake ladder: (header, rows, notes). Level 1 is the base stake, level k the stake after
    k - 1 losses in a row. It marks the first level that a run losing every spin from the start
    cannot play (the floor) and the first that the table does not take (its limit), and ends at
    the later of the two: a run that has won first stands higher above the floor and climbs
    further, up to the table's limit."""
    stakes = belvane_odds.live_stakes(base_unit, list(progression), LADDER_LEVELS)
    floor = balance - loss_limit
    left = round(balance, 2)
    rows, floor_cut, limit_cut = [], None, None
    for level, stake in enumerate(stakes, 1):
        street = round(stake / 10, 2)
        notes = []
        # The run's own stop tests, for a run that lost every spin so far.
        if floor_cut is None and left - stake < floor:
            floor_cut = level
            notes.append(
                f"the floor: {amount(left)} left, {amount(left - stake)} after this stake, below {amount(floor)}"
            )
        if street > table_limit:
            limit_cut = level
            notes.append(f"the table limit: a street's stake above {amount(table_limit)}")
        times = "base" if level == 1 else f"x {round(stake / stakes[level - 2], 6):g}"
        rows.append(
            [str(level), times, amount(stake), amount(street), amount(balance - (left - stake)), "; ".join(notes)]
        )
        if limit_cut or (floor_cut and table_limit == math.inf):
            break
        left = round(left - stake, 2)
    if len(rows) > LADDER_ROWS:
        # The first levels and the marked ones, with a row of dots for each stretch left out.
        shown = set(range(LADDER_ROWS - 3)) | {i for i, row in enumerate(rows) if row[-1]}
        rows = [row if i in shown else ["..."] + [""] * 5 for i, row in enumerate(rows) if i in shown or i - 1 in shown]
    header = [
        "level",
        "x level before",
        f"stake ({currency})",
        f"a street ({currency})",
        f"lost in all ({currency})",
        "where the run stops",
    ]
    notes = [
        "level 1 is the stake after a reset, level k the stake after k - 1 losses in a row; "
        "'lost in all' is what losing every spin up to that level costs from the start; "
        "a run that has won first stands higher above the floor and can climb past it"
    ]
    if not (limit_cut or floor_cut and table_limit == math.inf):
        notes.append(
            f"the ladder goes on: up to level {len(stakes)}, "
            f"{'neither the floor nor' if floor_cut is None else 'not'} the table limit cuts in"
        )
    return header, rows, notes


def in_words(live, balance, goal, currency, spin_seconds):
    """The odds of a session said in words: its mean result, the share that wins and what it
    wins, the share that does not and a bound on what it costs on average, and its time at the
    table. A won session ends at the goal or a little above it, so the mean of the others is at
    most what is left of the expected balance when every win ends exactly at the goal."""
    if live.expected_spins == 0:
        return "no session places a stake: each ends Tied at its starting balance, at once"
    mean = live.expected_balance - balance
    won = live.won
    words = (
        f"on average a session {'loses' if mean < 0 else 'gains'} {money(abs(mean), currency)}: "
        f"{percent(won * 100)} of sessions win, each {money(goal, currency)} or a little more"
    )
    others = {o: getattr(live, name) for o, name in runs.OUTCOMES.items() if name != "won" and getattr(live, name) > 0}
    if others:
        share = sum(others.values())
        rest = (live.expected_balance - won * (balance + goal)) / share - balance
        bound = f"lose at least {money(-rest, currency)}" if rest < 0 else f"gain at most {money(rest, currency)}"
        words += f", and the other {percent(share * 100)} ({'/'.join(others)}) {bound} on average"
    return f"{words}; a session lasts about {duration(live.expected_spins * spin_seconds)} at the table"


def cannot_play(stop):
    """The warning for settings whose live run places no stake at all, else None."""
    if stop.reason != "no stake":
        return None
    return f"warning: these settings cannot play: {stop.text}; the live run ends Tied without a spin"
