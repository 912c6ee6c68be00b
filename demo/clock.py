"""The simulated clock of the table and of the strategy: a sleep moves time forward at once,
so a run of hundreds of spins (hours of table time) takes a few seconds."""


class SimulatedClock:
    def __init__(self, start):
        self._now = float(start)

    def time(self):
        return self._now

    def sleep(self, seconds):
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._now += seconds

    def advance_to(self, moment):
        """Wait until `moment`; a moment already past costs nothing."""
        if moment > self._now:
            self._now = moment
