"""Fakes of the `time` module and the `datetime` class for module globals: sleeping moves the
clock on at once, and every use goes to the host journal (as ("time", "sleep", (1,), {})), so a
test asserts each pause in its place among the host's calls and nothing really waits."""

import datetime as _datetime

from host_script import calls


class Clock:
    def __init__(self, now=1_000_000.0):
        self.now = now

    def time(self):
        calls.append(("time", "time", (), {}))
        return self.now

    def sleep(self, seconds):
        calls.append(("time", "sleep", (seconds,), {}))
        self.now += seconds


class FixedDate:
    """Stands in for the datetime class: `now()` is always the given moment."""

    def __init__(self, moment=_datetime.datetime(2025, 3, 5, 21, 30)):
        self.moment = moment

    def now(self):
        calls.append(("datetime", "now", (), {}))
        return self.moment
