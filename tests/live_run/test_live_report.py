"""The live graph and the run report: the outcome, the records and the e-mail as the host got
them, and where a failing host operation leaves the report."""

import datetime

import Belvane
import pytest
from clock import Clock, FixedDate
from live_table import LOSS, WIN, C, T, spin


def record(table):
    ((saved,),) = table.args("Spinwright.save_data")
    return saved


@pytest.mark.parametrize(
    "passes, args, limit, outcome",
    [
        ([spin(WIN)], dict(goal=2), 500, "Won"),  # exactly at the goal
        ([spin(LOSS)], dict(max_loss=25), 500, "Lost"),  # 90 - 20 would cross 75
        # Ten wins to 120, a loss to 110: the next stake of 300 does not fit, and the rule reads
        # that as "Lost" although the balance is above the start.
        ([spin(WIN)] * 10 + [spin(LOSS)], dict(goal=50, number=[30]), 500, "Lost"),
        ([spin(LOSS)], dict(), 1.5, "Table Limit"),  # 20 is 2 a street
        ([], dict(max_loss=5), 500, "Tied"),  # stopped at the start
        ([], dict(max_loss=5), 0.5, "Table Limit"),  # not "Lost" at the start
    ],
    ids=["won", "lost", "lost-with-a-profit", "table-limit", "tied", "limit-at-start"],
)
def test_outcome(table, passes, args, limit, outcome):
    table.script(passes, max_bets=(1, 2, limit))
    table.run(**args)
    assert record(table)[7] == outcome
    assert table.args("Spinwright.send_email")[0][3] == outcome


def test_record_and_e_mail_carry_the_callers_values(table, monkeypatch):
    monkeypatch.setenv("BELVANE_FROM_ADDR", "help@belvane.test")
    table.script([spin(LOSS)])
    table.run(
        casino="Casino",
        currency="USD",
        base_unit=0.5,
        initial_balance=80.125,
        goal=30,
        max_loss=9,
        to_addr="me@example.org",
    )
    # 80.125 rounds to 80.12 (an exact half, to even); a loss at 5 leaves 75.12.
    took = table.args("Spinwright.format_time")[0][0]
    assert record(table) == ["05/03/2025", C, "Belvane", 0.5, 80.125, 30, 75.12, "Lost", f"{took} s"]
    assert table.calls("Spinwright.send_email") == [
        (
            "Spinwright.send_email",
            C,
            T,
            "me@example.org",
            "Lost",
            "USD",
            0.5,
            80.125,
            75.12,
            30,
            f"{took} s",
            "Belvane",
            {"from_addr": "help@belvane.test"},
        )
    ]


def test_sender_address_defaults_to_the_build_setting(table, monkeypatch):
    monkeypatch.delenv("BELVANE_FROM_ADDR", raising=False)
    table.script()
    table.run(goal=0)
    (call,) = table.calls("Spinwright.send_email")
    assert isinstance(call[-1]["from_addr"], str) and "@" in call[-1]["from_addr"]


class SteppedClock(Clock):
    def __init__(self, *times):
        super().__init__()
        self._times = iter(times)

    def time(self):
        super().time()
        return next(self._times)


@pytest.mark.parametrize("start, end, seconds", [(1000.0, 1059.9, 59), (1000.5, 1000.4, 0), (0.0, 3600.0, 3600)])
def test_duration_is_whole_seconds(table, monkeypatch, start, end, seconds):
    monkeypatch.setattr(Belvane, "time", SteppedClock(start, end))
    table.script()
    table.run(goal=0)
    assert table.args("Spinwright.format_time") == [(seconds,)]
    assert record(table)[8] == f"{seconds} s"


@pytest.mark.parametrize(
    "moment, text",
    [
        (datetime.datetime(2025, 3, 5, 0, 0, 1), "05/03/2025"),
        (datetime.datetime(2024, 12, 31, 23, 59, 59), "31/12/2024"),
    ],
)
def test_date_is_day_month_year(table, monkeypatch, moment, text):
    monkeypatch.setattr(Belvane, "datetime", FixedDate(moment))
    table.script()
    table.run(goal=0)
    assert record(table)[0] == text


# Progression 5: a loss to 90, a win back to 100 (the stake falls to 10), a win to the goal.
THREE_PASSES = dict(passes=[spin(LOSS), spin(WIN), spin(WIN)])


def test_without_live_stats_no_graph_operation_is_called(table):
    table.script(**THREE_PASSES)
    table.run(number=[5], goal=2, liveStats=False)
    assert not [name for name, *_ in table.calls() if name.startswith(("Live_Graph.", "LiveGraph."))]
    assert table.args("Spinwright.save_balance") == [([0, 1, 2, 3],), ([100, 90, 100, 102],)]


def test_the_graph_gets_the_runs_own_lists_every_time(table):
    table.script(**THREE_PASSES)
    table.run(number=[5], goal=2, liveStats=True)
    updates = [args for _, op, args, _ in table.host.calls if op == "update_graph"]
    assert len(updates) == 1 + 2 + 1  # start, the placements after the first, report
    spins, balances = updates[1][1], updates[1][2]
    assert all(u[1] is spins and u[2] is balances for u in updates[1:])
    assert [args[0] for _, op, args, _ in table.host.calls if op == "save_balance"] == [spins, balances]
    assert table.host.names("LiveGraph")[-1] == "run"


@pytest.mark.parametrize(
    "failing, not_called",
    [
        ("format_time", ["save_balance", "save_data", "send_email", "run"]),
        ("save_balance", ["save_data", "send_email", "run"]),
        ("save_data", ["send_email", "run"]),
        ("send_email", ["run"]),
    ],
)
def test_a_failing_report_step_stops_the_report_there(table, failing, not_called):
    def fail(*args, **kwargs):
        raise OSError(f"{failing} failed")

    table.script(**{failing: fail})
    with pytest.raises(OSError, match=failing):
        table.run(goal=0, liveStats=True)
    called = [op for _, op, _, _ in table.host.calls]
    assert not set(not_called) & set(called)
