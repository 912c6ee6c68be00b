"""The simulated live table. Betting windows open and close on the simulated clock, the wheel
spins after every close, and every chip the host clicks for the strategy lands on an honest
account: chips per street per round, paid at the round's result, refused when betting is
closed, the account is short or a street would go over the table's limit.

The host's screen reader waits for what it is asked about, so `can_I_bet` waits for the next
window while betting is closed and `bet_time_closed` waits for the close while it is open: one
placement per window, one result per placement, spin after spin."""

from dataclasses import dataclass, field

from demo import chips

BETTING_SECONDS = 15.0
SPINNING_SECONDS = 20.0
BOARD_RESULTS = 20
# The host version whose placement always clicks chip by chip.
OLD_WAY_VERSION = 1
STREETS = range(1, 13)
# A safety net for settings under which a run could go on for ever.
MAX_ROUNDS = 20000


def street_of(number):
    return (number - 1) // 3 + 1


@dataclass
class Round:
    number: int
    opens: float
    result: int | None = None
    asked: int | None = None  # cents the strategy asked to have placed
    placement: str | None = None  # "old way" or "doubling plan"
    streets: dict = field(default_factory=dict)  # street to cents on the layout
    paid: int = 0

    @property
    def closes(self):
        return self.opens + BETTING_SECONDS

    @property
    def spun(self):
        return self.closes + SPINNING_SECONDS

    @property
    def placed(self):
        return sum(self.streets.values())


class TableClosed(RuntimeError):
    pass


class LiveTable:
    def __init__(self, clock, wheel, balance, street_limit, max_rounds=MAX_ROUNDS):
        self.clock = clock
        self._wheel = wheel
        self.street_limit = street_limit
        self._limit = chips.to_cents(street_limit) if street_limit != float("inf") else None
        self.account = chips.to_cents(balance)
        self.max_rounds = max_rounds
        self.history = [wheel.spin() for _ in range(BOARD_RESULTS)]
        self.rounds = [Round(1, clock.time())]
        self.refused = []  # (round number, what the table did not take, why)
        self._chip = None

    @property
    def current(self):
        self._catch_up()
        return self.rounds[-1]

    def betting_open(self):
        return self.clock.time() < self.current.closes

    def _catch_up(self):
        while self.clock.time() >= self.rounds[-1].spun:
            done = self.rounds[-1]
            self._settle(done)
            if len(self.rounds) >= self.max_rounds:
                raise TableClosed(f"the table closes after {self.max_rounds} rounds")
            self.rounds.append(Round(done.number + 1, done.spun))

    def _settle(self, done):
        done.result = self._wheel.spin()
        self.history.append(done.result)
        if done.result:
            done.paid = 12 * done.streets.get(street_of(done.result), 0)
            self.account += done.paid

    # What the host reads off the screen.

    def can_I_bet(self):
        if not self.betting_open():
            self.clock.advance_to(self.current.spun)
        return self.betting_open()

    def bet_time_closed(self):
        if self.betting_open():
            self.clock.advance_to(self.current.closes)
        return not self.betting_open()

    def result_check(self, i):
        self._catch_up()
        if not isinstance(i, int) or not 1 <= i <= len(self.history):
            raise IndexError(f"the board shows the last {len(self.history)} results, not result {i!r}")
        return self.history[-i]

    def max_bets(self):
        """(smallest stake on a spot, largest on a number, largest on a street)."""
        return (chips.CHIPS[0], self.street_limit / 3, self.street_limit)

    # The host's chip work.

    def optimize_bet_placement(self, streets, stake, version):
        cents = chips.to_cents(stake)
        self.current.asked = cents
        plan = None
        if version != OLD_WAY_VERSION and cents % streets == 0:
            plan = chips.placement_plan(cents // streets, streets)
        self.current.placement = "old way" if plan is None else "doubling plan"
        return "Old way" if plan is None else plan

    def find_best_combination(self, street_stake, version):
        return chips.combination(chips.to_cents(street_stake))

    def click_at_base_unit(self, chip):
        self._chip = chips.chip_cents(chip)

    def click_on_triple(self, street):
        if street not in STREETS:
            raise ValueError(f"there is no street {street!r} on the layout")
        if self._chip is None:
            raise RuntimeError("a street was clicked before any chip was selected")
        self._place({street: self._chip}, f"chip of {self._chip / 100:.2f} on street {street}")

    def click_at_double(self):
        self._place(dict(self.current.streets), "double")

    def _place(self, chips_by_street, what):
        now = self.current
        total = sum(chips_by_street.values())
        if not self.betting_open():
            why = "betting closed"
        elif total > self.account:
            why = "not enough balance"
        elif self._limit is not None and any(
            now.streets.get(s, 0) + c > self._limit for s, c in chips_by_street.items()
        ):
            why = "over the table limit"
        else:
            for street, cents in chips_by_street.items():
                now.streets[street] = now.streets.get(street, 0) + cents
            self.account -= total
            return
        self.refused.append((now.number, what, why))

    def bet_rounds(self):
        """The rounds that had chips on the layout, settled ones and the open one."""
        return [r for r in self.rounds if r.streets]
