"""The host's estimates beside the exact odds: each estimate of 10000 simulated runs with its 95%
interval, the exact chance of the same run, and the base unit each of them would choose, with a
plot of the exact chance against the base unit."""
import math
from dataclasses import dataclass

from PIL import Image, ImageDraw, ImageFont

import belvane_odds

from demo.graph import GRID, INK, nice_step

RUNS = 10000
PLOT = "odds_by_base_unit.png"
WIDTH, HEIGHT = 960, 520
LEFT, RIGHT, TOP, BOTTOM = 78, 50, 64, 450
EXACT = (31, 78, 156)
ESTIMATE = (230, 159, 0)
CHOSEN = (46, 139, 87)


@dataclass
class Candidate:
    base_unit: object
    admissible: bool
    estimate: float = 0.0        # the host's score, in percent
    interval: tuple = None       # 95% Wilson interval of the estimate, in percent
    exact: float = None          # exact chance, in percent


def interval_of(percentage, runs=RUNS):
    """The 95% interval of an estimate in percent: the estimate counts its successes in hundredths
    of a percent of 10000 runs, so the count is recovered exactly."""
    successes = round(percentage * runs / 100)
    low, high = belvane_odds.wilson_interval(successes, runs)
    return low * 100, high * 100


def exact_percent(base_unit, balance, goal, loss_limit):
    return belvane_odds.exact_chance(base_unit, balance, goal, loss_limit) * 100


def admissible(base_unit, balance, goal, loss_limit):
    """The host's search scores a candidate only when it fits the goal, the balance and the loss
    limit; the others score 0."""
    return base_unit <= goal and base_unit <= balance and base_unit <= loss_limit


def search_with_scores(Belvane, casino, table, currency, balance, goal, loss_limit, username):
    """Belvane_Optimal_Base_Unit as the host calls it, with the estimate it makes for each candidate
    recorded on the way: the search looks Belvane_Percentage up as a module global at each use."""
    own = Belvane.Belvane_Percentage
    scores = {}

    def recorded(base_unit, *args):
        scores[base_unit] = own(base_unit, *args)
        return scores[base_unit]

    Belvane.Belvane_Percentage = recorded
    try:
        choice = Belvane.Belvane_Optimal_Base_Unit(casino, table, currency, balance, goal, loss_limit, username)
    finally:
        Belvane.Belvane_Percentage = own
    return choice, scores


def compare(candidates_offered, scores, balance, goal, loss_limit):
    candidates = []
    for base_unit in candidates_offered:
        c = Candidate(base_unit, admissible(base_unit, balance, goal, loss_limit))
        if c.admissible:
            c.estimate = scores[base_unit]
            c.interval = interval_of(c.estimate)
            c.exact = exact_percent(base_unit, balance, goal, loss_limit)
        candidates.append(c)
    return candidates


def exact_choice(candidates):
    """The host's rule (the first of the highest, inadmissible candidates at 0) on exact chances."""
    scores = [c.exact if c.admissible else 0.0 for c in candidates]
    return candidates[scores.index(max(scores))]


def plot(path, candidates, balance, goal, loss_limit, host_choice, exact_best):
    """Exact chance against the base unit (a fine grid between the candidates, on a log scale),
    with the host's estimates and their 95% intervals drawn over it."""
    shown = [c for c in candidates if c.admissible]
    lo, hi = min(c.base_unit for c in shown), max(c.base_unit for c in shown)
    grid = sorted({round(lo * (hi / lo) ** (i / 120), 2) for i in range(121)} | {c.base_unit for c in shown})
    curve = [(b, exact_percent(b, balance, goal, loss_limit)) for b in grid if b > 0]

    values = [p for _, p in curve] + [v for c in shown for v in c.interval]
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
    font = ImageFont.load_default(size=13)
    big = ImageFont.load_default(size=18)
    draw.text((LEFT, 14), f"Belvane - chance of +{goal:g} from {balance:g}, loss limit {loss_limit:g}",
              font=big, fill=INK)
    draw.text((LEFT, 38), "exact chance (line) and the host's estimate of 10000 runs with its 95% interval "
              "(bars), by base unit", font=font, fill=INK)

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
    draw.text((right, BOTTOM + 30), "base unit (log scale)", font=font, fill=INK, anchor="rt")

    draw.line([(px(b), py(p)) for b, p in curve], fill=EXACT, width=2)
    for c in shown:
        x = px(c.base_unit)
        low, high = c.interval
        draw.line([(x, py(low)), (x, py(high))], fill=ESTIMATE, width=3)
        for y in (py(low), py(high)):
            draw.line([(x - 6, y), (x + 6, y)], fill=ESTIMATE, width=2)
        draw.ellipse([x - 4, py(c.estimate) - 4, x + 4, py(c.estimate) + 4], fill=ESTIMATE)
        draw.ellipse([x - 3, py(c.exact) - 3, x + 3, py(c.exact) + 3], fill=EXACT)
    for c, label, dy in ((host_choice, "host's choice", 0), (exact_best, "exact choice", 18)):
        if c is not None and c.admissible:
            draw.text((px(c.base_unit) - 12, py(c.exact) + dy), label, font=font, fill=CHOSEN, anchor="rm")
    draw.rectangle([LEFT, TOP, right, BOTTOM], outline=INK)
    image.save(path, optimize=True)
