"""Belvane_Strategy as a whole: the start, the waits before the first bet, the warm-up, the
main loop and its stop test, checked against what the scripted host saw."""

import json

import Belvane
import pytest
from live_table import IDLE, LOSS, WIN, C, T, spin

TALLY = [("Spinwright.can_I_bet", C, T)] + [("Spinwright.result_check", C, T, k) for k in range(1, 14)]
# The warm-up's last read, and the end of every pass that reads a spin.
READ = [("Spinwright.bet_time_closed", C, T), ("Spinwright.can_I_bet", C, T), ("Spinwright.result_check", C, T, 1)]
PASS_START = [("Spinwright.max_bets", C, T), ("Spinwright.can_I_bet", C, T)]
REPORT = ("Spinwright.save_balance", "Spinwright.save_data", "Spinwright.send_email", "LiveGraph.run")


def placed(stake, balance, streets=range(1, 11), chip=1):
    """An old-way placement of one chip per street."""
    clicks = [c for s in sorted(streets) for c in (("Spinwright.click_on_triple", C, T, s), ("time.sleep", 0.1))]
    return [
        ("Spinwright.optimize_bet_placement", C, T, "EUR", 10, stake, "v2"),
        ("Spinwright.find_best_combination", C, T, "EUR", stake / 10, "v2"),
        ("Spinwright.click_at_base_unit", C, T, "EUR", chip, balance, 100, "v2"),
        *clicks,
    ]


def feed(xs, ys, stake):
    return [("LiveGraph.update_graph", "Belvane", xs, ys, stake), ("LiveGraph.keep_alive",)]


@pytest.fixture
def graph(host):
    """Each graph update as it stood when made (the run passes the same lists every time)."""
    shown = []
    host.script(
        "LiveGraph", update_graph=lambda *args: shown.append(tuple(list(a) if isinstance(a, list) else a for a in args))
    )
    return shown


def with_graph_snapshots(calls, shown):
    shown = iter(shown)
    return [("LiveGraph.update_graph", *next(shown)) if c[0] == "LiveGraph.update_graph" else c for c in calls]


def test_whole_run_call_by_call(table, graph, monkeypatch):
    monkeypatch.setenv("BELVANE_FROM_ADDR", "support@test.example")
    # Progression 5: a loss at 10 leaves 90 and a stake of 50; a win brings back exactly 100,
    # the best balance, so the stake falls to 10; the next win reaches the goal of 2.
    table.script([spin(LOSS), spin(WIN), spin(WIN)])
    table.run(number=[5], goal=2, liveStats=True)

    end_of_pass = [*READ, ("time.sleep", 1)]
    duration = int(table.clock.now - 1_000_000.0)
    assert with_graph_snapshots(table.calls(), graph) == [
        ("time.time",),
        ("Spinwright.is_light", C, T),
        ("Live_Graph.LiveGraph", "Live Stats", "Belvane", "assets/Spinwright_logo.ico", 100),
        *feed([0], [100], 0),
        *TALLY,
        *READ,
        *PASS_START,
        *placed(10, 100),
        *end_of_pass,  # no graph feed before the first placement
        *PASS_START,
        *feed([0, 1], [100, 90], 50),
        *placed(50, 90),
        *end_of_pass,
        *PASS_START,
        *feed([0, 1, 2], [100, 90, 100], 10),
        *placed(10, 100),
        *end_of_pass,
        *feed([0, 1, 2, 3], [100, 90, 100, 102], 0),
        ("time.time",),
        ("Spinwright.format_time", duration),
        ("datetime.now",),
        ("Spinwright.save_balance", [0, 1, 2, 3]),
        ("Spinwright.save_balance", [100, 90, 100, 102]),
        ("Spinwright.save_data", ["05/03/2025", C, "Belvane", 1, 100, 2, 102, "Won", f"{duration} s"]),
        (
            "Spinwright.send_email",
            C,
            T,
            "player@example.org",
            "Won",
            "EUR",
            1,
            100,
            102,
            2,
            f"{duration} s",
            "Belvane",
            {"from_addr": "support@test.example"},
        ),
        ("LiveGraph.run",),
    ]


@pytest.mark.parametrize(
    "is_light, told",
    [([False], False), ([True, False], True), ([True] * 6 + [False], True)],
    ids=["dark", "lit-once", "lit-long"],
)
def test_lit_table_is_muted_once_and_told_twice_7_seconds_apart(table, is_light, told):
    table.script(is_light=is_light)
    table.run(goal=0)
    calls = table.calls()
    before_warm_up = calls[1 : calls.index(TALLY[0])]
    message = [
        ("Spinwright.mute", C, T),
        ("Spinwright.speak_message",),
        ("time.sleep", 7),
        ("Spinwright.speak_message",),
    ]
    asked = ("Spinwright.is_light", C, T)
    assert before_warm_up == [asked] + (message if told else []) + [asked] * (len(is_light) - 1)


def test_warm_up_waits_for_a_betting_window_before_the_tally(table):
    table.script([spin(WIN)], warmup_waits=2)
    table.run(goal=1)
    calls = table.calls()
    start = calls.index(("Spinwright.can_I_bet", C, T))
    assert calls[start : start + 4 + len(TALLY) + len(READ)] == [
        ("Spinwright.can_I_bet", C, T),
        ("time.sleep", 1),
        ("Spinwright.can_I_bet", C, T),
        ("time.sleep", 1),
        *TALLY,
        *READ,
    ]
    assert table.args("Spinwright.click_on_triple") == [(C, T, s) for s in range(1, 11)]


def test_warm_up_without_a_second_window_reads_no_latest_result(table, rankings):
    history = [10] * 13  # street 4
    table.script([spin(WIN)], history=history, warmup_open=False)
    table.run(goal=1)
    assert table.args("Spinwright.result_check")[:14] == [(C, T, k) for k in range(1, 14)] + [(C, T, 1)]
    assert rankings[0] == [4, 1, 2, 3, 5, 6, 7, 8, 9, 10]


def test_first_bets_go_on_the_tally_streets_and_promotions_rank_by_recency(table, rankings):
    # History all street 4; the warm-up's latest result 35 lifts street 12, but the first
    # bets stay on the tally's streets. Then 17 (street 6) and 2 (street 1) are promoted.
    table.script([spin(17), spin(2)], history=[10, 11, 12] * 4 + [10], latest=35)
    table.run(goal=4)
    assert rankings == [
        [4, 1, 2, 3, 5, 6, 7, 8, 9, 10],
        [6, 12, 4, 1, 2, 3, 5, 7, 8, 9],
        [1, 6, 12, 4, 2, 3, 5, 7, 8, 9],
    ]
    clicked = [street for _, _, street in table.args("Spinwright.click_on_triple")]
    assert clicked == list(range(1, 11)) + [1, 2, 3, 4, 5, 6, 7, 8, 9, 12]


def test_pass_without_a_betting_window(table, graph):
    # Pass 1 offers nothing; pass 2 has no window for bets but its spin is read and settled
    # (a loss at the stake of 10, nothing taken off); pass 3 bets 20 and feeds the graph,
    # since the first pass is behind the run.
    table.script([IDLE, spin(LOSS, bet=False), spin(WIN)])
    table.run(goal=4, liveStats=True)
    assert table.args("Spinwright.optimize_bet_placement") == [(C, T, "EUR", 10, 20, "v2")]
    assert graph == [("Belvane", [0], [100], 0), ("Belvane", [1], [100], 20), ("Belvane", [1, 2], [100, 104], 0)]
    assert table.args("time.sleep").count((1,)) == 3


@pytest.mark.parametrize(
    "goal, max_loss, limit_asks, outcome",
    [
        (0, 100, 0, "Won"),  # the goal test fails first: the table is never asked
        (-5, 100, 0, "Won"),
        (10, 5, 1, "Tied"),  # 100 - 10 < 95: only the report asks the table
    ],
)
def test_stop_test_order_and_a_run_that_never_bets(table, goal, max_loss, limit_asks, outcome):
    table.script()
    table.run(goal=goal, max_loss=max_loss)
    assert table.host.names("Spinwright").count("max_bets") == limit_asks
    assert "optimize_bet_placement" not in table.host.names("Spinwright")
    assert table.args("Spinwright.save_balance") == [([0],), ([100],)]
    assert table.args("Spinwright.save_data")[0][0][7] == outcome


# Each stop test at its boundary: the run goes on while the next stake leaves the balance at
# the floor or above, and while a street's stake, rounded, is at the table limit or below.
@pytest.mark.parametrize(
    "passes, args, limit, placed, outcome",
    [
        ([spin(WIN)], dict(goal=2), 500, [10], "Won"),  # 102 is the goal: stop
        ([spin(LOSS)] * 2, dict(max_loss=30), 500, [10, 20], "Lost"),  # 90 - 20 is the floor of 70
        ([spin(LOSS)] * 2, dict(), 2, [10, 20], "Table Limit"),  # 2 a street is the limit
        # 10 * 2.004 is 20.04, 2.004 a street before rounding, 2.0 after; the next, 4.01, is over.
        ([spin(LOSS)] * 2, dict(number=[2.004]), 2, [10, 20.04], "Table Limit"),
    ],
    ids=["goal", "floor", "table-limit", "table-limit-rounded"],
)
def test_stop_tests_at_their_boundaries(table, passes, args, limit, placed, outcome):
    table.script(passes, max_bets=(1, 2, limit))
    table.run(**args)
    assert [a[4] for a in table.args("Spinwright.optimize_bet_placement")] == placed
    assert table.args("Spinwright.save_data")[0][0][7] == outcome


@pytest.fixture
def form_data(tmp_path, monkeypatch):
    monkeypatch.setenv("APPDATA", str(tmp_path))
    folder = tmp_path / "Vantor_Roulette"
    folder.mkdir()
    path = folder / "form_data.txt"
    path.write_text(json.dumps({"Belvane_progs": "4, 3", "other": 1}))
    return path


@pytest.mark.parametrize("number", [0, 0.0])
def test_number_zero_takes_the_progression_from_the_saved_form(table, form_data, number):
    table.script([spin(LOSS), spin(LOSS)])
    table.run(number=number, max_loss=60)
    assert [a[4] for a in table.args("Spinwright.optimize_bet_placement")] == [10, 40]
    assert form_data.read_text() == ""


def test_the_hand_over_reads_through_the_module_global_until_the_host_has_written(table, form_data, monkeypatch):
    reads = []

    def read(path):
        reads.append(path)
        return None if len(reads) < 3 else {"Belvane_progs": "4"}

    monkeypatch.setattr(Belvane, "read_data_from_file", read)
    table.script([spin(LOSS), spin(LOSS)])
    table.run(number=0, max_loss=60)
    assert reads == [str(form_data)] * 3
    assert [a[4] for a in table.args("Spinwright.optimize_bet_placement")] == [10, 40]


def test_a_progression_list_leaves_the_saved_form_alone(table, form_data):
    before = form_data.read_text()
    progression = [1, 3]
    table.script([spin(LOSS)] * 3)
    table.run(number=progression, max_loss=60)
    assert [a[4] for a in table.args("Spinwright.optimize_bet_placement")] == [10, 10, 30]
    assert progression == [1, 3]
    assert form_data.read_text() == before


@pytest.mark.parametrize("number", [5, (1, 3), "2,3", None])
def test_a_number_that_is_neither_zero_nor_a_list_fails_before_the_table(table, number):
    table.script()
    with pytest.raises(TypeError):
        table.run(number=number)
    assert table.host.names("Spinwright") == []


def test_progression_ends_1000_doublings_after_the_users_levels(table):
    # A multiplier of 0 keeps the stake at 0, so only the end of the levels stops the run:
    # level 1001 is past [0] and its 1000 appended entries.
    table.script([spin(LOSS)] * 1002, plan=([], []))
    with pytest.raises(IndexError):
        table.run(number=[0])
    assert table.host.names("Spinwright").count("result_check") == 13 + 1 + 1002
    assert not set(REPORT) & set(table.host.names())


@pytest.mark.parametrize(
    "script, error",
    [
        (dict(passes=[spin(RuntimeError("screen lost"))]), RuntimeError),
        (dict(history=[37] + [0] * 12), KeyError),
        (dict(max_bets=(1, 2)), IndexError),
        (dict(max_bets=None), TypeError),
        (dict(passes=[spin(LOSS)], plan=(1, 2, 3)), ValueError),
    ],
    ids=["host-raises", "result-off-the-wheel", "short-max-bets", "no-max-bets", "bad-plan"],
)
def test_a_failure_ends_the_run_without_a_report(table, script, error):
    table.script(**script)
    with pytest.raises(error):
        table.run(liveStats=True)
    assert not set(REPORT) & set(name for name, *_ in table.calls())
