"""What the settings mean in money, before the run and beside its odds: how the progression was
read, the stakes it leads to level by level, and the odds of a session said in words."""

import math

from demo import reach, runs
from demo.formats import duration, money, multipliers, percent, typed

# The ladder shows this many rows at most: its first levels and the ones where runs stop.
LADDER_ROWS = 24
# Marks of the two stops in the ladder's last column, each said in a note below it.
ALL_LOST, NONE_FURTHER = "(1)", "(2)"


def progression_read(text, progression):
    """How the progression text was read, and what the run plays with it."""
    read = f"progression {typed(text)} read as the live run reads the host's form"
    if not progression:
        return f"{read}: none: the stake doubles after each loss"
    return f"{read}: multipliers {multipliers(progression, ', ')}; then the stake doubles after each further loss"


def amount(value):
    return f"{value:,.2f}"


def ladder(base_unit, balance, goal, loss_limit, progression, table_limit, currency, most_states=reach.WALK_STATES):
    """The stake ladder: (header, rows, notes). Level 1 is the base stake, level k the stake after
    k - 1 losses since the last reset. It goes up to the level that no run plays, and marks it and
    the level where a run that loses every spin from the start stops; its notes say each stop in
    a sentence, and the most a run can lose."""
    r = reach.reach(base_unit, balance, goal, loss_limit, progression, table_limit, most_states)

    def m(value):
        return money(value, currency)

    start, floor = round(balance, 2), balance - loss_limit
    lost, stop = r.all_lost, r.stop_level
    rows, left = [], start
    for level, stake in enumerate(r.stakes[:stop], 1):
        marks = [ALL_LOST] if level == lost.level else []
        if level == stop and stop != lost.level:
            marks.append(NONE_FURTHER)
        if level < lost.level:
            left = round(left - stake, 2)
        times = "base" if level == 1 else f"x {round(stake / r.stakes[level - 2], 6):g}"
        spent = amount(start - left) if level < lost.level else ""
        rows.append([str(level), times, amount(stake), amount(round(stake / 10, 2)), spent, ", ".join(marks)])
    if len(rows) > LADDER_ROWS:
        # The first levels and the marked ones, with a row of dots for each stretch left out.
        shown = set(range(LADDER_ROWS - 3)) | {i for i, row in enumerate(rows) if row[-1]}
        rows = [row if i in shown else ["..."] + [""] * 5 for i, row in enumerate(rows) if i in shown or i - 1 in shown]

    def beyond(stake):
        return round(stake / 10, 2) > table_limit

    def below_the_floor(stake):
        return f"the stake of {m(stake)} would take it below the floor of {m(floor)}"

    def above_the_limit(stake):
        return f"a street's share of its stake, {m(round(stake / 10, 2))}, is above the table limit of {m(table_limit)}"

    stake = r.stakes[lost.level - 1]
    why = (
        above_the_limit(stake) if lost.reason == "table limit" else f"with {m(lost.balance)}, {below_the_floor(stake)}"
    )
    if lost.level == 1:
        notes = [f"{ALL_LOST} No run places a stake: {why}."]
    elif stop == lost.level:
        notes = [
            f"{ALL_LOST} No run plays level {stop}, and a run that loses every spin from the start stops there: "
            f"{why}; it has lost {m(start - lost.balance)}."
        ]
    else:
        notes = [
            f"{ALL_LOST} A run that loses every spin from the start stops at level {lost.level}, before its stake: "
            f"{why}; it has lost {m(start - lost.balance)}."
        ]
    if stop != lost.level:
        stake = r.stakes[stop - 1]
        if beyond(stake):
            why = above_the_limit(stake)
        elif r.exact:
            why = f"it gets there with at most {m(r.highest)}, and {below_the_floor(stake)}"
        else:
            why = (
                f"it gets there by losing the stake of level {stop - 1} from below the goal, {m(balance + goal)}, "
                f"and from there {below_the_floor(stake)}"
            )
        notes.append(
            f"{NONE_FURTHER} A run that has won first stands higher and {'can' if r.exact else 'may'} play up to "
            f"level {r.top}; none plays level {stop}: {why}."
        )
    if r.exact:
        worst = r.worst
        if start - worst.balance > 0:
            at_floor = ", the floor" if worst.balance == floor else ""
            notes.append(
                f"The most a run can lose is {m(start - worst.balance)}: it stops at level {worst.level} with "
                f"{m(worst.balance)} left{at_floor}."
            )
        else:
            notes.append("No run ends below its starting balance.")
    else:
        notes.append(
            f"No run loses more than the loss limit, {m(loss_limit)}: each stops before a stake that would take it "
            f"below the floor of {m(floor)} (the demo does not tell how near it comes: the run has more than "
            f"{most_states:,} states to walk)."
        )
    if table_limit != math.inf and not beyond(r.stakes[stop - 1]):
        notes.append(
            f"The table limit, {m(table_limit)} a street, stops no run: each stops before a street's share of its "
            "stake passes it."
        )
    notes.append(
        "level 1 is the stake after a reset, level k the stake after k - 1 losses since then; 'lost in all' is "
        "what losing every spin from the start costs, up to and including that level's stake"
    )
    header = [
        "level",
        "x level before",
        f"stake ({currency})",
        f"a street ({currency})",
        f"lost in all ({currency})",
        "where runs stop",
    ]
    return header, rows, notes


def headline(live, balance, currency, spin_seconds):
    """The odds of the user's run in one sentence, each figure recomputable from `live` (a
    belvane_odds.LiveOdds): an average win, loss or end is the expected final balance given that
    outcome minus the start (to the cent), a chance is in percent (to 2 decimals), the spins and
    the minutes at the table are whole."""
    if live.expected_spins == 0:
        return "With these settings your run places no stake: it ends Tied at its starting balance at once."

    def m(value):
        return money(value, currency)

    if live.won > 0:
        won = f"you win about {m(live.expected_balance_if_won - balance)} with probability {percent(live.won * 100)}"
    else:
        won = "you cannot win"
    if live.lost > 0:
        loss = balance - live.expected_balance_if_lost
        chance = percent(live.lost * 100)
        if loss >= 0:
            lost = f"you lose on average {m(loss)} with probability {chance}"
        else:
            lost = f'you end "Lost" with probability {chance}, on average {m(-loss)} above your start'
    else:
        lost = 'you never end "Lost"'
    also = ""
    if live.table_limit > 0:
        loss = balance - live.expected_balance_if_table_limit
        also += (
            f" (and the table limit stops the run with probability {percent(live.table_limit * 100)}, having "
            f"{'lost' if loss >= 0 else 'gained'} {m(abs(loss))} on average)"
        )
    if live.tied > 0:
        also += f" (and the run ends Tied, at its starting balance, with probability {percent(live.tied * 100)})"
    spins = live.expected_spins
    return (
        f"With these settings {won}, {lost}{also}, and a run lasts about {round(spins):,} spins "
        f"({round(spins * spin_seconds / 60):,} minutes at the host's pace: {spin_seconds:g} s a spin at the "
        "simulated table)."
    )


def not_the_hosts(progression_words, limit_words):
    """Which figures describe the host's own simulated run, and why they are not the user's."""
    return (
        "The host's estimate, its search's estimates and the exact chance of the simulated run below describe the "
        "host's own simulated run (progression multiplier 3, no table limit), not yours: your run plays "
        f"{progression_words} and {limit_words}, so its chances differ from theirs."
    )


def in_words(live, balance, currency, spin_seconds):
    """The odds of a session said in words: its mean result, and for each outcome that can
    happen its share and where it ends on average, and its time at the table."""
    if live.expected_spins == 0:
        return "no session places a stake: each ends Tied at its starting balance, at once"
    mean = live.expected_balance - balance
    ends = []
    for outcome, name in runs.OUTCOMES.items():
        share = getattr(live, name)
        if share > 0:
            result = getattr(live, f"expected_balance_if_{name}") - balance
            where = (
                "at the start"
                if round(result, 2) == 0
                else f"on average {money(abs(result), currency)} {'above' if result > 0 else 'below'} the start"
            )
            ends.append(f"{percent(share * 100)} end {outcome}, {where}")
    return (
        f"on average a session {'loses' if mean < 0 else 'gains'} {money(abs(mean), currency)}: {', '.join(ends)}; "
        f"a session lasts about {duration(live.expected_spins * spin_seconds)} at the table"
    )


def cannot_play(stop):
    """The warning for settings whose live run places no stake at all, else None."""
    if stop.reason != "no stake":
        return None
    return f"warning: these settings cannot play: {stop.text}; the live run ends Tied without a spin"
