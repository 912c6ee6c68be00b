"""The host's live balance graph, drawn into a PNG file when the run ends instead of kept in a
window: the balance after each spin, the stake placed at each spin as bars below it, and the
start, goal and loss-limit levels."""
import math

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 960, 560
LEFT, RIGHT, TOP = 78, 100, 64
CURVE_BOTTOM = 370
STAKE_TOP, STAKE_BOTTOM = 400, 500

INK = (40, 40, 40)
GRID = (226, 226, 226)
BALANCE = (31, 78, 156)
STAKE = (230, 159, 0)
START = (130, 130, 130)
GOAL = (46, 139, 87)
FLOOR = (192, 57, 43)


def nice_step(span, ticks=5):
    raw = span / ticks
    magnitude = 10 ** math.floor(math.log10(raw))
    for factor in (1, 2, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def dashed(draw, start, end, fill, dash=8, gap=6):
    (x0, y), (x1, _) = start, end
    x = x0
    while x < x1:
        draw.line([(x, y), (min(x + dash, x1), y)], fill=fill, width=2)
        x += dash + gap


class BalanceGraph:
    def __init__(self, title, name, initial_balance, path, goal=None, max_loss=None):
        self.title = title
        self.name = name
        self.initial_balance = initial_balance
        self.path = path
        self.goal = goal
        self.max_loss = max_loss
        self.spins = []
        self.balances = []
        self.stakes = {}  # spin to the stake shown with it
        self.updates = 0
        self.drawn = False

    def update_graph(self, name, spins, balances, stake):
        # The run passes the same two lists every time; keep what they hold now.
        self.name = name
        self.spins = list(spins)
        self.balances = list(balances)
        if self.spins:
            self.stakes[self.spins[-1]] = stake
        self.updates += 1

    def keep_alive(self):
        pass

    def run(self):
        self.render().save(self.path, optimize=True)
        self.drawn = True

    def levels(self):
        start = self.initial_balance
        levels = [("start", start, START)]
        if self.goal is not None:
            levels.append(("goal", start + self.goal, GOAL))
        if self.max_loss is not None:
            levels.append(("loss limit", start - self.max_loss, FLOOR))
        return levels

    def render(self):
        image = Image.new("RGB", (WIDTH, HEIGHT), "white")
        draw = ImageDraw.Draw(image)
        font = ImageFont.load_default(size=13)
        big = ImageFont.load_default(size=18)
        right = WIDTH - RIGHT

        draw.text((LEFT, 14), f"{self.name} - {self.title}", font=big, fill=INK)
        draw.text((LEFT, 38), "balance after each spin (line) and stake placed at each spin (bars)",
                  font=font, fill=START)

        spins = self.spins or [0]
        balances = self.balances or [self.initial_balance]
        x_lo, x_hi = min(spins), max(max(spins), min(spins) + 1)
        levels = self.levels()
        # The loss limit is often far below the curve; it only widens the scale when it is near.
        shown = [v for label, v, _ in levels if label != "loss limit"] + balances
        y_lo, y_hi = min(shown), max(shown)
        near_floor = [v for label, v, _ in levels if label == "loss limit" and v >= y_lo - (y_hi - y_lo) / 2]
        y_lo = min([y_lo, *near_floor])
        if y_hi - y_lo < 1e-9:
            y_lo, y_hi = y_lo - 1, y_hi + 1
        pad = (y_hi - y_lo) * 0.06
        y_lo, y_hi = y_lo - pad, y_hi + pad

        def px(x):
            return LEFT + (x - x_lo) / (x_hi - x_lo) * (right - LEFT)

        def py(y):
            return CURVE_BOTTOM - (y - y_lo) / (y_hi - y_lo) * (CURVE_BOTTOM - TOP)

        step = nice_step(y_hi - y_lo)
        tick = math.ceil(y_lo / step) * step
        while tick <= y_hi:
            y = py(tick)
            draw.line([(LEFT, y), (right, y)], fill=GRID)
            draw.text((LEFT - 8, y), f"{tick:g}", font=font, fill=INK, anchor="rm")
            tick += step
        x_step = max(1, nice_step(x_hi - x_lo, ticks=8))
        tick = math.ceil(x_lo / x_step) * x_step
        while tick <= x_hi:
            x = px(tick)
            draw.line([(x, TOP), (x, CURVE_BOTTOM)], fill=GRID)
            draw.text((x, STAKE_BOTTOM + 6), f"{tick:g}", font=font, fill=INK, anchor="mt")
            tick += x_step
        draw.text((right, STAKE_BOTTOM + 26), "spins", font=font, fill=INK, anchor="rt")

        for label, value, colour in levels:
            if y_lo <= value <= y_hi:
                dashed(draw, (LEFT, py(value)), (right, py(value)), colour)
                draw.text((right + 6, py(value)), f"{label}\n{value:g}", font=font, fill=colour, anchor="lm")
            elif label == "loss limit":
                draw.text((LEFT + 6, CURVE_BOTTOM - 4), f"loss limit {value:g} (below)", font=font,
                          fill=colour, anchor="lb")

        points = [(px(x), py(y)) for x, y in zip(spins, balances)]
        if len(points) > 1:
            draw.line(points, fill=BALANCE, width=2, joint="curve")
        for x, y in points[-1:]:
            draw.ellipse([x - 4, y - 4, x + 4, y + 4], fill=BALANCE)
            draw.text((x - 8, y - 8), f"{balances[-1]:g}", font=font, fill=BALANCE, anchor="rb")
        draw.rectangle([LEFT, TOP, right, CURVE_BOTTOM], outline=INK)

        top_stake = max(self.stakes.values(), default=0) or 1
        bar = max(1.0, (right - LEFT) / (x_hi - x_lo + 1) * 0.7)
        for x, stake in self.stakes.items():
            if stake > 0:
                height = stake / top_stake * (STAKE_BOTTOM - STAKE_TOP)
                draw.rectangle([px(x) - bar / 2, STAKE_BOTTOM - height, px(x) + bar / 2, STAKE_BOTTOM], fill=STAKE)
        draw.rectangle([LEFT, STAKE_TOP, right, STAKE_BOTTOM], outline=INK)
        draw.text((LEFT - 8, STAKE_TOP), f"{top_stake:g}", font=font, fill=INK, anchor="rt")
        draw.text((LEFT - 8, STAKE_BOTTOM), "stake", font=font, fill=STAKE, anchor="rb")
        return image
