"""The host's estimates beside the exact odds: each estimate of 10000 simulated runs with its 95%
interval, the exact chance of the same simulated run, the exact odds of the live run the user
plays (their progression, the table's limit), and the base unit each of them would choose, with
a plot of both exact chances against the base unit."""

import math
import re
from dataclasses import dataclass, field

import belvane_odds
from PIL import Image, ImageDraw

from demo import chips
from demo.formats import street_limit
from demo.graph import GRID, INK, MUTED, fonts, nice_step, spread
from demo.observed import observing

RUNS = 10000
PLOT = "odds_by_base_unit.png"
WIDTH, HEIGHT = 960, 530
# Below the axis: the base units, then the notes and the axis name.
NOTES_TOP = 30
LEFT, RIGHT, TOP, BOTTOM = 78, 50, 100, 450
EXACT = (31, 78, 156)
LIVE = (192, 57, 43)
ESTIMATE = (230, 159, 0)
# The hatching of a stretch not solved: its lines' spacing and opacity.
HATCH_STEP, HATCH_ALPHA = 9, 70
# The figure each choice is made on, and the colour it is drawn in.
CHOICE_COLOURS = {"estimate": (176, 110, 0), "exact": EXACT, "live": LIVE}
GRID_POINTS = 120


# Which run a figure describes.
SIMULATED_RUN = "the host's simulated run (multiplier 3, no table limit)"


def your_run(progression, table_limit, currency):
    multipliers = ",".join(str(m) for m in progression) or "none (the stake doubles after each loss)"
    return f"your run: progression {multipliers}, {street_limit(table_limit, currency)}"


def too_many_states(limit):
    return f"too many states to solve exactly (limit {limit:,})"


@dataclass
class Candidate:
    base_unit: object
    admissible: bool
    estimate: float = 0.0  # the host's score, in percent
    interval: tuple = None  # 95% Wilson interval of the estimate, in percent
    exact: float = None  # exact chance, in percent; None when not solved
    solved: bool = False
    live: float = None  # the live run's exact chance of "Won", in percent; None when not solved


@dataclass
class Curve:
    """One run's exact chance across the base units: (base unit, percent or None when not solved),
    by growing base unit."""

    label: str
    short: str  # the run's name in a note
    colour: tuple
    points: list
    unsolved_below: object = None  # the smallest base unit solved when smaller ones were not
    marks: list = field(default_factory=list)  # base units the table accepts, marked on the curve


def interval_of(percentage, runs=RUNS):
    """The 95% interval of an estimate in percent: the estimate counts its successes in hundredths
    of a percent of 10000 runs, so the count is recovered exactly."""
    successes = round(percentage * runs / 100)
    low, high = belvane_odds.wilson_interval(successes, runs)
    return low * 100, high * 100


# How the solver refuses a setting past the limit in force, the module's own or the call's.
PAST_THE_LIMIT = re.compile(r"this setting reaches more than (MAX_STATES|max_states) = \d+ run states;")


def within_limit(solve, *args, max_states):
    """solve(*args) with the limit in force, or None for a setting past it."""
    try:
        return solve(*args, max_states=max_states)
    except ValueError as e:
        if not PAST_THE_LIMIT.match(str(e)):
            raise
        return None


def exact_percent(base_unit, balance, goal, loss_limit, max_states=belvane_odds.MAX_STATES):
    """The exact chance in percent, or None for a setting of more than `max_states` states."""
    chance = within_limit(belvane_odds.exact_chance, base_unit, balance, goal, loss_limit, max_states=max_states)
    return None if chance is None else chance * 100


def live_odds(base_unit, balance, goal, loss_limit, progression, table_limit, max_states=belvane_odds.MAX_STATES):
    """The live run's exact odds (belvane_odds.LiveOdds), or None for a setting of more than
    `max_states` states."""
    return within_limit(
        belvane_odds.live_odds, base_unit, balance, goal, loss_limit, progression, table_limit, max_states=max_states
    )


def live_percent(*setting, max_states=belvane_odds.MAX_STATES):
    """The live run's exact chance of "Won" in percent, or None past `max_states`."""
    odds = live_odds(*setting, max_states)
    return None if odds is None else odds.won * 100


def admissible(base_unit, balance, goal, loss_limit):
    """The host's search scores a candidate only when it fits the goal, the balance and the loss
    limit; the others score 0."""
    return base_unit <= goal and base_unit <= balance and base_unit <= loss_limit


def search_with_scores(Belvane, casino, table, currency, balance, goal, loss_limit, username):
    """Belvane_Optimal_Base_Unit as the host calls it, with the estimate it makes for each candidate
    (its call of Belvane_Percentage) recorded on the way."""
    scores = {}

    def record(args, value):
        scores[args[0]] = value

    with observing(Belvane, "Belvane_Percentage", record):
        choice = Belvane.Belvane_Optimal_Base_Unit(casino, table, currency, balance, goal, loss_limit, username)
    return choice, scores


def compare(
    candidates_offered,
    scores,
    balance,
    goal,
    loss_limit,
    progression,
    table_limit,
    max_states=belvane_odds.MAX_STATES,
    progress=None,
):
    candidates = []
    for base_unit in candidates_offered:
        c = Candidate(base_unit, admissible(base_unit, balance, goal, loss_limit))
        if c.admissible:
            c.estimate = scores[base_unit]
            c.interval = interval_of(c.estimate)
            c.exact = exact_percent(base_unit, balance, goal, loss_limit, max_states)
            c.solved = c.exact is not None
            c.live = live_percent(base_unit, balance, goal, loss_limit, progression, table_limit, max_states=max_states)
        candidates.append(c)
        if progress is not None:
            progress.update()
    return candidates


def choice(candidates, chance):
    """The host's rule (the first of the highest, inadmissible and unsolved candidates at 0) on
    the chances that chance(candidate) gives, None where not solved."""
    scores = [chance(c) if c.admissible and chance(c) is not None else 0.0 for c in candidates]
    return candidates[scores.index(max(scores))]


def exact_choice(candidates):
    return choice(candidates, lambda c: c.exact)


def live_choice(candidates):
    return choice(candidates, lambda c: c.live)


def accepted_base_units(lo, hi):
    """The base units from lo to hi that the table's chips can make on a street."""
    first = -(-chips.to_cents(lo) // chips.SMALLEST) * chips.SMALLEST
    return [cents / 100 for cents in range(first, chips.to_cents(hi) + 1, chips.SMALLEST)]


def curve_grid(shown):
    """Base units to draw the curve through: a fine log-spaced grid from the smallest of the
    admissible candidates `shown` to the largest, with every base unit the table accepts and the
    candidates themselves."""
    lo, hi = min(shown), max(shown)
    grid = {round(lo * (hi / lo) ** (i / GRID_POINTS), 2) for i in range(GRID_POINTS + 1)}
    return sorted({b for b in grid if b > 0} | set(accepted_base_units(lo, hi)) | set(shown))


def solved_curve(known, solve, progress=None):
    """(base unit, percent or None) across the grid through the admissible candidates, `known`
    their figures. The states grow as the base unit shrinks, so it is solved from the largest
    base unit down, and below the first one past the limit only the candidates (solved already)
    are kept. Gives the points by growing base unit and the smallest base unit solved when
    smaller ones were not."""
    points = {}
    unsolved_below = None
    # Its own flag: unsolved_below stays None when nothing above the first refusal was solved.
    past_the_limit = False
    for b in reversed(curve_grid(list(known))):
        if b in known:
            points[b] = known[b]
        elif not past_the_limit:
            points[b] = solve(b)
            if points[b] is None:
                past_the_limit = True
                unsolved_below = min((x for x, p in points.items() if p is not None), default=None)
        else:
            points[b] = None
        if progress is not None:
            progress.update()
    if unsolved_below is None and any(p is None for p in points.values()):
        unsolved_below = min((x for x, p in points.items() if p is not None), default=None)
    return sorted(points.items()), unsolved_below


def exact_curve(candidates, balance, goal, loss_limit, max_states=belvane_odds.MAX_STATES, progress=None):
    """The exact chance of the host's simulated run across the grid."""
    known = {c.base_unit: c.exact for c in candidates if c.admissible}
    ordered, unsolved_below = solved_curve(
        known, lambda b: exact_percent(b, balance, goal, loss_limit, max_states), progress
    )
    return Curve(
        f"exact chance of {SIMULATED_RUN}",
        "the simulated run",
        EXACT,
        ordered,
        unsolved_below,
        accepted_base_units(ordered[0][0], ordered[-1][0]),
    )


def live_curve(
    candidates,
    balance,
    goal,
    loss_limit,
    progression,
    table_limit,
    label,
    max_states=belvane_odds.MAX_STATES,
    progress=None,
):
    """The live run's exact chance of "Won" across the grid."""
    known = {c.base_unit: c.live for c in candidates if c.admissible}
    ordered, unsolved_below = solved_curve(
        known,
        lambda b: live_percent(b, balance, goal, loss_limit, progression, table_limit, max_states=max_states),
        progress,
    )
    return Curve(label, "your run", LIVE, ordered, unsolved_below, accepted_base_units(ordered[0][0], ordered[-1][0]))


def hatched(width, height, colour, slant):
    """A transparent box of lines at 45 degrees, rising (slant 1) or falling (-1)."""
    box = Image.new("RGBA", (max(width, 1), height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(box)
    for x in range(-height, width + height, HATCH_STEP):
        draw.line(
            [(x, height), (x + height, 0)] if slant > 0 else [(x, 0), (x + height, height)],
            fill=colour + (HATCH_ALPHA,),
            width=1,
        )
    return box


def plot(path, title, curves, candidates, choices, max_states, currency):
    """Exact chances against the base unit (on a log scale), one line per curve, with the host's
    estimates and their 95% intervals drawn over them and each choice marked where it was made.
    Gives None, or the reason why there is nothing to plot."""
    shown = [c for c in candidates if c.admissible]
    if not shown:
        return "no plot: none of the offered base units fits the goal, the balance and the loss limit"
    lo, hi = min(c.base_unit for c in shown), max(c.base_unit for c in shown)
    values = [p for curve in curves for _, p in curve.points if p is not None]
    values += [v for c in shown for v in c.interval]
    y_lo, y_hi = min(values), max(values)
    pad = max((y_hi - y_lo) * 0.08, 0.5)
    y_lo, y_hi = max(0.0, y_lo - pad), min(100.0, y_hi + pad)
    right = WIDTH - RIGHT
    span = math.log(hi / lo) if hi > lo else 1.0

    def px(b):
        return LEFT + (math.log(b / lo) / span if hi > lo else 0.5) * (right - LEFT)

    def py(p):
        return BOTTOM - (p - y_lo) / (y_hi - y_lo) * (BOTTOM - TOP)

    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    font, big = fonts()
    draw.text((LEFT, 14), title, font=big, fill=INK)

    # Legend.
    x, y = LEFT, 44
    for curve in curves:
        draw.line([(x, y + 7), (x + 26, y + 7)], fill=curve.colour, width=2)
        draw.text((x + 34, y), curve.label, font=font, fill=INK)
        y += 18
    draw.ellipse([x + 9, y + 3, x + 17, y + 11], fill=ESTIMATE)
    draw.line([(x + 13, y - 1), (x + 13, y + 15)], fill=ESTIMATE, width=3)
    legend = f"the host's estimate from {RUNS} simulated runs, with its 95% interval"
    draw.text((x + 34, y), legend, font=font, fill=INK)
    dots = x + 34 + draw.textlength(legend, font=font) + 30
    draw.ellipse([dots + 10, y + 4, dots + 16, y + 10], outline=MUTED, fill="white", width=2)
    draw.text(
        (dots + 26, y),
        f"base units the table accepts (multiples of {chips.CHIPS[0]:.2f} {currency})",
        font=font,
        fill=INK,
    )

    # Each curve's base units whose exact chance was not solved are hatched in its colour, one
    # slant a curve, so that where both are unsolved both show; a note below the axis in the
    # curve's colour says why.
    notes = []
    shade = Image.new("RGBA", image.size, (0, 0, 0, 0))
    for slant, curve in zip((1, -1), curves):
        if all(p is None for _, p in curve.points):
            stretch, note = right, f"hatched: every base unit ({curve.short}), {too_many_states(max_states)}"
        elif curve.unsolved_below is not None and curve.unsolved_below > lo:
            stretch = px(curve.unsolved_below)
            note = f"hatched: base units below {curve.unsolved_below:g} ({curve.short}), {too_many_states(max_states)}"
        else:
            continue
        shade.alpha_composite(hatched(round(stretch - LEFT), BOTTOM - TOP, curve.colour, slant), (LEFT, TOP))
        notes.append((note, curve.colour))
    image.paste(Image.alpha_composite(image.convert("RGBA"), shade).convert("RGB"))
    for i, (note, colour) in enumerate(notes):
        draw.text((LEFT, BOTTOM + NOTES_TOP + 16 * i), note, font=font, fill=colour)

    step = nice_step(y_hi - y_lo)
    tick = math.ceil(y_lo / step) * step
    while tick <= y_hi:
        draw.line([(LEFT, py(tick)), (right, py(tick))], fill=GRID)
        draw.text((LEFT - 8, py(tick)), f"{tick:g} %", font=font, fill=INK, anchor="rm")
        tick += step
    for c in shown:
        x = px(c.base_unit)
        draw.line([(x, TOP), (x, BOTTOM)], fill=GRID)
        draw.text((x, BOTTOM + 8), f"{c.base_unit:g}", font=font, fill=INK, anchor="mt")
    draw.text((right, BOTTOM + NOTES_TOP), f"base unit ({currency}, log scale)", font=font, fill=INK, anchor="rt")

    for curve in curves:
        run = []
        for b, p in curve.points + [(None, None)]:
            if p is None:
                if len(run) > 1:
                    draw.line(run, fill=curve.colour, width=2)
                run = []
            else:
                run.append((px(b), py(p)))
        values = dict(curve.points)
        for b in curve.marks:
            if values.get(b) is not None:
                x, y = px(b), py(values[b])
                draw.ellipse([x - 3, y - 3, x + 3, y + 3], outline=curve.colour, fill="white", width=2)
    for c in shown:
        x = px(c.base_unit)
        low, high = c.interval
        draw.line([(x, py(low)), (x, py(high))], fill=ESTIMATE, width=3)
        for y in (py(low), py(high)):
            draw.line([(x - 6, y), (x + 6, y)], fill=ESTIMATE, width=2)
        draw.ellipse([x - 4, py(c.estimate) - 4, x + 4, py(c.estimate) + 4], fill=ESTIMATE)
        for curve in curves:
            value = dict(curve.points).get(c.base_unit)
            if value is not None:
                draw.ellipse([x - 3, py(value) - 3, x + 3, py(value) + 3], fill=curve.colour)
    draw.rectangle([LEFT, TOP, right, BOTTOM], outline=INK)

    # Each choice ringed on its own curve (the host's on its estimates), its label beside it in
    # that curve's colour, the labels kept apart.
    marked = []
    for c, label, figure in choices:
        value = getattr(c, figure) if c is not None and c.admissible else None
        if value is not None:
            marked.append((px(c.base_unit), py(value), label, CHOICE_COLOURS[figure]))
    tops = spread([y for _, y, _, _ in marked], [14] * len(marked), TOP, BOTTOM)
    for (x, y, label, colour), top in zip(marked, tops):
        draw.ellipse([x - 7, y - 7, x + 7, y + 7], outline=colour, width=2)
        width = draw.textlength(label, font=font)
        left = x + 14 if x + 14 + width <= right - 4 else x - 14 - width
        draw.line([(x + (7 if left > x else -7), y), (left + (-3 if left > x else width + 3), top + 7)], fill=colour)
        draw.rectangle([left - 2, top - 1, left + width + 2, top + 14], fill="white")
        draw.text((left, top), label, font=font, fill=colour)
    image.save(path, optimize=True)
    return None
