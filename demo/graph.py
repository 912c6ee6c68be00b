"""The host's live balance graph, drawn into a PNG file when the run ends instead of kept in a
window: the balance after each spin, the stake placed for each spin as bars below it, the
start, goal and floor levels, and the outcome with the reason the run stopped."""

import math

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 960, 600
LEFT, RIGHT, TOP = 118, 170, 86
CURVE_BOTTOM = 380
STAKE_TOP, STAKE_BOTTOM = 410, 500
LABEL_GAP = 4

INK = (40, 40, 40)
MUTED = (110, 110, 110)
GRID = (226, 226, 226)
BALANCE = (31, 78, 156)
STAKE = (230, 159, 0)
START = (130, 130, 130)
GOAL = (46, 139, 87)
FLOOR = (192, 57, 43)


def fonts():
    return ImageFont.load_default(size=13), ImageFont.load_default(size=18)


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


def spread(wanted, heights, low, high):
    """Tops for labels of the given heights, each as near its wanted centre as it can be
    without two overlapping, all within low..high."""
    order = sorted(range(len(wanted)), key=lambda i: wanted[i])
    tops = [0.0] * len(wanted)
    floor = low
    for i in order:
        tops[i] = max(wanted[i] - heights[i] / 2, floor)
        floor = tops[i] + heights[i] + LABEL_GAP
    ceiling = high
    for i in reversed(order):
        tops[i] = min(tops[i], ceiling - heights[i])
        ceiling = tops[i] - LABEL_GAP
    return tops


def wrapped(draw, text, font, width):
    """`text` in lines no wider than `width`, broken at blanks."""
    lines, line = [], ""
    for word in text.split(" "):
        candidate = f"{line} {word}" if line else word
        if line and draw.textlength(candidate, font=font) > width:
            lines.append(line)
            line = word
        else:
            line = candidate
    return lines + [line]


class BalanceGraph:
    def __init__(self, title, name, initial_balance, path, goal=None, max_loss=None, currency=""):
        self.title = title
        self.name = name
        self.initial_balance = initial_balance
        self.path = path
        self.goal = goal
        self.max_loss = max_loss
        self.currency = currency
        self.spins = []
        self.balances = []
        # Spin to the stake placed for it. The run shows with each point the stake it is about
        # to place, which is the stake of the spin after that point; the 0 it shows at its
        # start and at its end is no stake.
        self.stakes = {}
        self.outcome = None
        self.reason = None
        # (the stake a spin may not pass at the table's limit, the stake it refused) when the
        # limit stopped the run.
        self.limit = None
        self.updates = 0
        self.drawn = False

    def update_graph(self, name, spins, balances, stake):
        # The run passes the same two lists every time; keep what they hold now.
        self.name = name
        self.spins = list(spins)
        self.balances = list(balances)
        if self.spins and stake:
            self.stakes[self.spins[-1] + 1] = stake
        self.updates += 1

    def keep_alive(self):
        pass

    def run(self):
        self.render().save(self.path, optimize=True)
        self.drawn = True

    def levels(self):
        """(kind, label, value, colour) of the lines across the graph."""
        start = self.initial_balance
        levels = [("start", f"start {start:,.2f}", start, START)]
        if self.goal is not None:
            levels.append(("goal", f"goal {start + self.goal:,.2f}\n= start + goal", start + self.goal, GOAL))
        if self.max_loss is not None:
            floor = start - self.max_loss
            levels.append(("floor", f"floor {floor:,.2f}\n= start - loss limit", floor, FLOOR))
        return levels

    def render(self):
        image = Image.new("RGB", (WIDTH, HEIGHT), "white")
        draw = ImageDraw.Draw(image)
        font, big = fonts()
        right = WIDTH - RIGHT
        unit = f" ({self.currency})" if self.currency else ""

        draw.text((LEFT, 14), f"{self.name} - {self.title}", font=big, fill=INK)
        draw.text(
            (LEFT, 40),
            f"balance after each spin (line) and stake placed for each spin (bars), amounts{unit}",
            font=font,
            fill=MUTED,
        )

        spins = self.spins or [0]
        balances = self.balances or [self.initial_balance]
        x_lo, x_hi = min(spins), max(max(spins), min(spins) + 1)
        # Room for the last spin's bar, which stands at the last point, and for the next one's
        # when the table's limit refused it.
        x_end = x_hi + (1.5 if self.limit else 0.5)
        levels = self.levels()
        # The floor is often far below the curve; it widens the scale only when it is near.
        shown = [v for kind, _, v, _ in levels if kind != "floor"] + balances
        y_lo, y_hi = min(shown), max(shown)
        for kind, _, v, _ in levels:
            if kind == "floor" and v >= y_lo - (y_hi - y_lo):
                y_lo = min(y_lo, v)
        if y_hi - y_lo < 1e-9:
            y_lo, y_hi = y_lo - 1, y_hi + 1
        pad = (y_hi - y_lo) * 0.06
        y_lo, y_hi = y_lo - pad, y_hi + pad

        def px(x):
            return LEFT + (x - x_lo) / (x_end - x_lo) * (right - LEFT)

        def py(y):
            return CURVE_BOTTOM - (y - y_lo) / (y_hi - y_lo) * (CURVE_BOTTOM - TOP)

        step = nice_step(y_hi - y_lo)
        tick = math.ceil(y_lo / step) * step
        while tick <= y_hi:
            y = py(tick)
            draw.line([(LEFT, y), (right, y)], fill=GRID)
            draw.text((LEFT - 8, y), f"{tick:,.10g}", font=font, fill=INK, anchor="rm")
            tick += step
        x_step = max(1, nice_step(x_hi - x_lo, ticks=8))
        tick = math.ceil(x_lo / x_step) * x_step
        while tick <= x_hi:
            x = px(tick)
            draw.line([(x, TOP), (x, CURVE_BOTTOM)], fill=GRID)
            draw.line([(x, STAKE_TOP), (x, STAKE_BOTTOM)], fill=GRID)
            draw.text((x, STAKE_BOTTOM + 6), f"{tick:g}", font=font, fill=INK, anchor="mt")
            tick += x_step
        draw.text((right, STAKE_BOTTOM + 24), "spin", font=font, fill=INK, anchor="rt")

        # Labels in the right margin, each at its level or pushed clear of the others.
        labels = []
        for _, text, value, colour in levels:
            if y_lo <= value <= y_hi:
                dashed(draw, (LEFT, py(value)), (right, py(value)), colour)
                labels.append((text, py(value), colour, True))
            else:
                labels.append((f"{text.splitlines()[0]} (below)\n{text.splitlines()[-1]}", CURVE_BOTTOM, colour, False))

        points = [(px(x), py(y)) for x, y in zip(spins, balances)]
        if len(points) > 1:
            draw.line(points, fill=BALANCE, width=2, joint="curve")
        for x, y in points[-1:]:
            draw.ellipse([x - 4, y - 4, x + 4, y + 4], fill=BALANCE)
            outcome = f"{self.outcome}: " if self.outcome else ""
            labels.append((f"{outcome}{balances[-1]:,.2f}\nfinal balance", y, BALANCE, True))
        draw.rectangle([LEFT, TOP, right, CURVE_BOTTOM], outline=INK)

        heights = [draw.multiline_textbbox((0, 0), text, font=font, spacing=2)[3] for text, *_ in labels]
        tops = spread([y for _, y, _, _ in labels], heights, TOP - 20, CURVE_BOTTOM + 24)
        for (text, y, colour, level), top, height in zip(labels, tops, heights):
            x = right + 14
            if level:
                draw.line([(right, y), (x - 3, top + height / 2)], fill=colour)
            draw.multiline_text((x, top), text, font=font, fill=colour, spacing=2)

        shown_stakes = list(self.stakes.values()) + (list(self.limit) if self.limit else [])
        top_stake = max(shown_stakes, default=0) or 1
        stake_step = nice_step(top_stake, ticks=3)
        top_stake = math.ceil(top_stake / stake_step) * stake_step

        def ps(stake):
            return STAKE_BOTTOM - stake / top_stake * (STAKE_BOTTOM - STAKE_TOP)

        tick = 0
        while tick <= top_stake + stake_step / 1000:
            draw.line([(LEFT, ps(tick)), (right, ps(tick))], fill=GRID if tick else INK)
            draw.text((LEFT - 8, ps(tick)), f"{tick:,.10g}", font=font, fill=INK, anchor="rm")
            tick += stake_step
        bar = max(1.0, (right - LEFT) / (x_end - x_lo) * 0.7)
        for x, stake in sorted(self.stakes.items()):
            if stake > 0 and x_lo <= x <= x_hi:
                draw.rectangle([px(x) - bar / 2, ps(stake), px(x) + bar / 2, STAKE_BOTTOM], fill=STAKE)
        if self.limit:
            # Where the table's limit stopped the run: the most a spin may stake, and the stake
            # of the next spin, not placed, beyond it.
            most, refused = self.limit
            dashed(draw, (LEFT, ps(most)), (right, ps(most)), FLOOR)
            x = px(x_hi + 1)
            draw.rectangle(
                [x - max(bar / 2, 2), ps(refused), x + max(bar / 2, 2), STAKE_BOTTOM], outline=FLOOR, width=2
            )
            draw.multiline_text(
                (right + 14, max(min(ps(most), ps(refused)) - 6, STAKE_TOP)),
                f"table limit {most:,.2f}\na spin; next stake\n{refused:,.2f} not placed",
                font=font,
                fill=FLOOR,
                spacing=2,
            )
        draw.rectangle([LEFT, STAKE_TOP, right, STAKE_BOTTOM], outline=INK)
        if not any(stake > 0 for stake in self.stakes.values()):
            draw.text(
                ((LEFT + right) / 2, (STAKE_TOP + STAKE_BOTTOM) / 2),
                "no stake placed",
                font=font,
                fill=MUTED,
                anchor="mm",
            )
        draw.text((LEFT - 46, (STAKE_TOP + STAKE_BOTTOM) / 2), "stake", font=font, fill=STAKE, anchor="rm")

        if self.outcome or self.reason:
            text = f"Outcome: {self.outcome}" if self.outcome else ""
            if self.reason:
                text += f"{'. ' if text else ''}Stopped because: {self.reason}"
            y = STAKE_BOTTOM + 46
            for line in wrapped(draw, text, font, WIDTH - LEFT - 20):
                draw.text((LEFT, y), line, font=font, fill=INK)
                y += 18
        return image
