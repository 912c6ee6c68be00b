"""The host's estimates beside the exact odds: each estimate of 10000 simulated runs with its 95%
interval, the exact chance of the same simulated run, the exact odds of the live run the user
plays (their progression, the table's limit), and the base unit each of them would choose, with
a plot of both exact chances against the base unit."""

import math
from dataclasses import dataclass

import belvane_odds
from PIL import Image, ImageDraw

from demo import chips
from demo.formats import multipliers, street_limit
from demo.graph import GRID, INK, LABEL_GAP, fonts, nice_step
from demo.observed import observing

RUNS = 10000
PLOT = "odds_by_base_unit.png"
WIDTH, HEIGHT = 960, 540
# Below the axis: the base units, then the notes and the axis name.
NOTES_TOP = 30
LEFT, RIGHT, TOP, BOTTOM = 78, 30, 104, 450
EXACT = (31, 78, 156)
LIVE = (192, 57, 43)
ESTIMATE = (230, 159, 0)
# The hatching of a stretch not solved: its lines' spacing and opacity.
HATCH_STEP, HATCH_ALPHA = 9, 70
# The figure each choice is made on, and the colour it is drawn in.
CHOICE_COLOURS = {"estimate": (176, 110, 0), "exact": EXACT, "live": LIVE}


# Which run a figure describes.
SIMULATED_RUN = "the host's simulated run (multiplier 3, no table limit)"


def your_run(progression, table_limit, currency):
    shown = multipliers(progression) or "none (the stake doubles after each loss)"
    return f"your run: progression {shown}, {street_limit(table_limit, currency)}"


@dataclass
class Candidate:
    base_unit: object
    admissible: bool
    estimate: float = 0.0  # the host's score, in percent
    interval: tuple = None  # 95% Wilson interval of the estimate, in percent
    exact: float = None  # exact chance, in percent; None when not solved
    solved: bool = False
    live: float = None  # the live run's exact chance of "Won", in percent; None when not solved
    odds: object = None  # the live run's belvane_odds.LiveOdds; None when not solved


@dataclass
class Curve:
    """One run's exact chance across the base units: (base unit, percent or None when not solved),
    by growing base unit."""

    label: str
    short: str  # the run's name in a note
    colour: tuple
    points: list
    unsolved_below: object = None  # the smallest base unit solved when smaller ones were not


def interval_of(percentage, runs=RUNS):
    """The 95% interval of an estimate in percent: the estimate counts its successes in hundredths
    of a percent of 10000 runs, so the count is recovered exactly."""
    successes = round(percentage * runs / 100)
    low, high = belvane_odds.wilson_interval(successes, runs)
    return low * 100, high * 100


TOO_LARGE = "too large to solve exactly"


def quantity(amount, unit):
    """States as counted, memory in MiB."""
    return f"{amount / 2**20:,.0f} MiB" if unit == "bytes" else f"{amount:,} {unit}"


# The solvers of belvane_odds, by the names their refusals give.
SOLVERS = {"kernel": "the lattice's kernel", "stretches": "the lattice", "walk": "the state-by-state walk"}


def past_the_limit(refusal):
    """Which limit a refusal (belvane_odds.TooLarge) met, in words."""
    solver = SOLVERS.get(refusal.solver, refusal.solver)
    return f"past the limit of {quantity(refusal.limit, refusal.unit)} ({solver})"


def why(refusal):
    """A figure the solver refused, in words: what it would need, where the solver can tell."""
    needed = "" if refusal.needed is None else f"it needs {quantity(refusal.needed, refusal.unit)}, "
    return f"{TOO_LARGE} ({needed}{past_the_limit(refusal)})"


class Refusals:
    """The figures the solver refused as too large to solve, kept for the notes that say why."""

    def __init__(self):
        self.each = []

    def note(self, since=0):
        """One line for the refusals since the `since`-th: the limits they met."""
        limits = dict.fromkeys(past_the_limit(r) for r in self.each[since:])
        return f"{TOO_LARGE}: {'; '.join(limits)}" if limits else None


def within_limit(solve, *args, max_states, refusals=None, **kwargs):
    """solve(*args) with the limit in force, or None for a setting the solver refuses as too
    large (kept in `refusals`)."""
    try:
        return solve(*args, max_states=max_states, **kwargs)
    except belvane_odds.TooLarge as refusal:
        if refusals is not None:
            refusals.each.append(refusal)
        return None


def exact_percent(base_unit, balance, goal, loss_limit, max_states=belvane_odds.MAX_STATES, refusals=None):
    """The exact chance in percent, or None for a setting too large to solve."""
    chance = within_limit(
        belvane_odds.exact_chance, base_unit, balance, goal, loss_limit, max_states=max_states, refusals=refusals
    )
    return None if chance is None else chance * 100


def live_odds(
    base_unit, balance, goal, loss_limit, progression, table_limit, max_states=belvane_odds.MAX_STATES, refusals=None
):
    """The live run's exact odds (belvane_odds.LiveOdds), or None for a setting too large to solve."""
    return within_limit(
        belvane_odds.live_odds,
        base_unit,
        balance,
        goal,
        loss_limit,
        progression,
        table_limit,
        max_states=max_states,
        refusals=refusals,
    )


def live_percent(*setting, max_states=belvane_odds.MAX_STATES, refusals=None):
    """The live run's exact chance of "Won" in percent, or None for a setting too large to solve."""
    odds = live_odds(*setting, max_states, refusals)
    return None if odds is None else odds.won * 100


# The criteria of best_live_base_unit that the demo picks a base unit for the user's run by:
# (mark, in words, criterion, whether the pick weighs the average loss of a run that ends "Lost").
PICKS = (
    ("a", 'likeliest "Won"', "won", False),
    ("b", "largest expected balance", "expected_balance", False),
    ("c", 'likeliest "Won" of the base units whose runs that end "Lost" lose on average at most {bound}', "won", True),
)
# What best_live_base_unit scores a candidate it does not run (or that does not qualify), by criterion.
NOT_RUN = {"won": 0.0, "expected_balance": -math.inf}


@dataclass
class Pick:
    mark: str
    words: str
    base_unit: object  # None when no candidate qualifies, or none was solved
    score: float  # the chance of "Won" (0 to 1) or the expected balance
    too_large: list  # the candidates the solver refused


def picks(candidates, balance, goal, loss_limit, progression, table_limit, bound, bound_words, max_states):
    """The base unit of `candidates` that best_live_base_unit picks by each criterion of PICKS,
    the candidates too large to solve left out."""
    chosen = []
    for mark, words, criterion, bounded in PICKS:
        keywords = {"max_loss_if_lost": bound} if bounded else {}
        try:
            base_unit, score, too_large = belvane_odds.best_live_base_unit(
                list(candidates),
                balance,
                goal,
                loss_limit,
                progression,
                table_limit,
                max_states=max_states,
                criterion=criterion,
                skip_too_large=True,
                **keywords,
            )
        except belvane_odds.TooLarge:  # each candidate is skipped on its own; this is the call's
            base_unit, score, too_large = None, NOT_RUN[criterion], list(candidates)
        if score == NOT_RUN[criterion]:  # none qualifies, or none was solved
            base_unit = None
        chosen.append(Pick(mark, words.format(bound=bound_words), base_unit, score, too_large))
    return chosen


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
    refusals=None,
):
    candidates = []
    for base_unit in candidates_offered:
        c = Candidate(base_unit, admissible(base_unit, balance, goal, loss_limit))
        if c.admissible:
            c.estimate = scores[base_unit]
            c.interval = interval_of(c.estimate)
            c.exact = exact_percent(base_unit, balance, goal, loss_limit, max_states, refusals)
            c.solved = c.exact is not None
            c.odds = live_odds(base_unit, balance, goal, loss_limit, progression, table_limit, max_states, refusals)
            c.live = None if c.odds is None else c.odds.won * 100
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
    """Base units to draw the curves at: every base unit the table accepts from the smallest of
    the admissible candidates `shown` to the largest, and the candidates themselves."""
    return sorted(set(accepted_base_units(min(shown), max(shown))) | set(shown))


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


def exact_curve(
    candidates, balance, goal, loss_limit, max_states=belvane_odds.MAX_STATES, progress=None, refusals=None
):
    """The exact chance of the host's simulated run across the grid."""
    known = {c.base_unit: c.exact for c in candidates if c.admissible}
    ordered, unsolved_below = solved_curve(
        known, lambda b: exact_percent(b, balance, goal, loss_limit, max_states, refusals), progress
    )
    return Curve(f"exact chance of {SIMULATED_RUN}", "the simulated run", EXACT, ordered, unsolved_below)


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
    refusals=None,
):
    """The live run's exact chance of "Won" across the grid."""
    known = {c.base_unit: c.live for c in candidates if c.admissible}
    ordered, unsolved_below = solved_curve(
        known,
        lambda b: live_percent(
            b, balance, goal, loss_limit, progression, table_limit, max_states=max_states, refusals=refusals
        ),
        progress,
    )
    return Curve(label, "your run", LIVE, ordered, unsolved_below)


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


def overlaps(a, b, margin=0):
    return a[0] - margin < b[2] and b[0] - margin < a[2] and a[1] - margin < b[3] and b[1] - margin < a[3]


def label_places(anchors, sizes, obstacles, area, gap=LABEL_GAP):
    """A box (left, top, right, bottom) for each label of size (width, height), beside its
    anchor point (x, y): the nearest place within `area` that overlaps none of the `obstacles`
    (boxes: the points and bars drawn) and none of the labels placed before it. Where there is
    no such place, the nearest within the area that overlaps the fewest."""
    placed = []
    left_edge, top_edge, right_edge, bottom_edge = area
    for (x, y), (width, height) in zip(anchors, sizes):
        best = None
        for dy in range(0, bottom_edge - top_edge, 3):
            for top in {y - height / 2 - dy, y - height / 2 + dy}:
                for left in (x + gap, x - gap - width, x - width / 2):
                    box = (left, top, left + width, top + height)
                    if not (
                        left_edge <= box[0] and box[2] <= right_edge and top_edge <= box[1] and box[3] <= bottom_edge
                    ):
                        continue
                    hits = sum(overlaps(box, o, 2) for o in obstacles + placed)
                    if left == x - width / 2 and overlaps(box, (x - gap, y - gap, x + gap, y + gap)):
                        hits += 1  # centred on the point: only above or below it
                    score = (hits, dy, abs(left + width / 2 - x))
                    if best is None or score < best[0]:
                        best = (score, box)
            if best is not None and best[0][0] == 0:
                break
        placed.append(best[1])
    return placed


def plot(path, title, curves, candidates, choices, currency):
    """Exact chances against the base unit, one set of points per curve (a dot for the simulated
    run, a ring around it for the user's run, so both show where they meet), at every base unit
    the table accepts, with the host's estimates and their 95% intervals beside them and each
    choice ringed where it was made, its label placed clear of the points. Gives None, or the
    reason why there is nothing to plot."""
    shown = [c for c in candidates if c.admissible]
    if not shown:
        return "no plot: none of the offered base units fits the goal, the balance and the loss limit"
    lo, hi = min(c.base_unit for c in shown), max(c.base_unit for c in shown)
    chip = chips.SMALLEST / 100
    values = [p for curve in curves for _, p in curve.points if p is not None]
    values += [v for c in shown for v in c.interval]
    y_lo, y_hi = min(values), max(values)
    pad = max((y_hi - y_lo) * 0.08, 0.5)
    y_lo, y_hi = max(0.0, y_lo - pad), min(100.0, y_hi + pad)
    right = WIDTH - RIGHT
    # Half a chip of room at each end, so that no point sits on the frame.
    x_lo, x_hi = lo - chip / 2, hi + chip / 2

    def px(b):
        return LEFT + (b - x_lo) / (x_hi - x_lo) * (right - LEFT)

    def py(p):
        return BOTTOM - (p - y_lo) / (y_hi - y_lo) * (BOTTOM - TOP)

    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    draw = ImageDraw.Draw(image)
    font, big = fonts()
    draw.text((LEFT, 14), title, font=big, fill=INK)

    # Legend: each curve's marker, then the estimate's.
    x, y = LEFT, 44
    for curve, mark in zip(curves, (dot, ring)):
        mark(draw, x + 13, y + 7, curve.colour)
        draw.text((x + 34, y), curve.label, font=font, fill=INK)
        y += 18
    estimate_mark(draw, x + 13, y + 7, y + 1, y + 13)
    draw.text(
        (x + 34, y), f"the host's estimate from {RUNS} simulated runs, with its 95% interval", font=font, fill=INK
    )

    # Each curve's base units whose exact chance was not solved are hatched in its colour, one
    # slant a curve, so that where both are unsolved both show; a note below the axis in the
    # curve's colour says why.
    notes = []
    shade = Image.new("RGBA", image.size, (0, 0, 0, 0))
    for slant, curve in zip((1, -1), curves):
        if all(p is None for _, p in curve.points):
            stretch, note = right, f"hatched: every base unit ({curve.short}), {TOO_LARGE}"
        elif curve.unsolved_below is not None and curve.unsolved_below > lo:
            stretch = px(curve.unsolved_below) - (px(chip) - px(0)) / 2
            note = f"hatched: base units below {curve.unsolved_below:g} ({curve.short}), {TOO_LARGE}"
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
        draw.line([(px(c.base_unit), TOP), (px(c.base_unit), BOTTOM)], fill=GRID)
    # Base unit labels at a round step, and at the smallest, where there is room for them.
    labelled = [lo] + [b for b in accepted_base_units(lo, hi) if round(b / nice_step(hi - lo, 8), 6).is_integer()]
    taken = []
    for b in sorted(set(labelled)):
        text = f"{b:g}"
        width = draw.textlength(text, font=font)
        box = (px(b) - width / 2, BOTTOM + 8, px(b) + width / 2, BOTTOM + 22)
        if not any(overlaps(box, other, 4) for other in taken):
            draw.line([(px(b), BOTTOM), (px(b), BOTTOM + 4)], fill=INK)
            draw.text((px(b), BOTTOM + 8), text, font=font, fill=INK, anchor="mt")
            taken.append(box)
    draw.text(
        (right, BOTTOM + NOTES_TOP),
        f"base unit ({currency}): a point for each that the table accepts, a multiple of its {chip:.2f} chip",
        font=font,
        fill=INK,
        anchor="rt",
    )

    obstacles = []
    for c in shown:
        x = px(c.base_unit)
        low, high = py(c.interval[0]), py(c.interval[1])
        estimate_mark(draw, x, py(c.estimate), high, low)
        obstacles.append((x - ESTIMATE_HALF, high - 2, x + ESTIMATE_HALF, low + 2))
    for curve, mark, size in zip(curves, (dot, ring), (DOT, RING + 1)):
        for b, p in curve.points:
            if p is not None:
                mark(draw, px(b), py(p), curve.colour)
                obstacles.append((px(b) - size, py(p) - size, px(b) + size, py(p) + size))
    draw.rectangle([LEFT, TOP, right, BOTTOM], outline=INK)

    # Each choice ringed on its own curve (the host's on its estimates), its label in that
    # curve's colour where it covers no point, with a line to its ring.
    marked = []
    for c, label, figure in choices:
        value = getattr(c, figure) if c is not None and c.admissible else None
        if value is not None:
            marked.append((px(c.base_unit), py(value), label, CHOICE_COLOURS[figure]))
    sizes = [(draw.textlength(label, font=font) + 4, 16) for _, _, label, _ in marked]
    anchors = [(x, y) for x, y, _, _ in marked]
    rings = [(x - CHOICE_RING, y - CHOICE_RING, x + CHOICE_RING, y + CHOICE_RING) for x, y in anchors]
    places = label_places(anchors, sizes, obstacles + rings, (LEFT + 2, TOP + 2, right - 2, BOTTOM - 2))
    for (x, y, label, colour), box in zip(marked, places):
        draw.ellipse([x - CHOICE_RING, y - CHOICE_RING, x + CHOICE_RING, y + CHOICE_RING], outline=colour, width=2)
        end_x = min(max(x, box[0]), box[2])
        end_y = min(max(y, box[1]), box[3])
        length = math.hypot(end_x - x, end_y - y)
        if length > CHOICE_RING:
            start = (x + (end_x - x) * CHOICE_RING / length, y + (end_y - y) * CHOICE_RING / length)
            draw.line([start, (end_x, end_y)], fill=colour)
        draw.rectangle(box, fill="white")
        draw.text((box[0] + 2, box[1] + 1), label, font=font, fill=colour)
    image.save(path, optimize=True)
    return None


# The markers: a dot for the simulated run, a ring around it for the user's run, and the
# estimate as a bar of its interval with a dash at the estimate, drawn behind both.
DOT, RING, CHOICE_RING = 3.5, 6.5, 11
ESTIMATE_HALF = 9


def dot(draw, x, y, colour):
    draw.ellipse([x - DOT, y - DOT, x + DOT, y + DOT], fill=colour)


def ring(draw, x, y, colour):
    draw.ellipse([x - RING, y - RING, x + RING, y + RING], outline=colour, width=2)


def estimate_mark(draw, x, y, high, low):
    draw.line([(x, high), (x, low)], fill=ESTIMATE, width=3)
    for end in (high, low):
        draw.line([(x - 5, end), (x + 5, end)], fill=ESTIMATE, width=2)
    draw.line([(x - ESTIMATE_HALF, y), (x + ESTIMATE_HALF, y)], fill=ESTIMATE, width=4)
