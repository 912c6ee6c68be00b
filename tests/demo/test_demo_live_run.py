"""The demo's single live run, in-process: why it stopped, and each figure its section prints held
against the records the run saved (run.json, run_records.csv, the e-mail file) and against the
live run's own rules and exact odds."""

import csv
import math
import re

import belvane_odds
import live_reference
import pytest

from demo import runs
from demo.__main__ import SPIN_SECONDS
from demo.formats import duration

QUICK = ["--seed", "11", "--balance", "300", "--goal", "12", "--loss-limit", "150", "--table-limit", "25"]
# QUICK's settings but for these, each a way the run can stop.
STOPS = {
    "lost": (["--seed", "3"], "Lost", "floor", False),
    # The host's rule calls this "Lost" although the balance ends above the start.
    "lost-above-start": (["--seed", "8", "--progression", "1000000"], "Lost", "floor", True),
    "table-limit": (["--seed", "3", "--table-limit", "2"], "Table Limit", "table limit", False),
    # The stake that the table refuses would leave exactly the floor, 262.00, which the run allows.
    "table-limit-on-the-floor": (
        ["--seed", "3", "--table-limit", "2", "--loss-limit", "38"],
        "Table Limit",
        "table limit",
        False,
    ),
    "no-stake": (["--loss-limit", "1"], "Tied", "no stake", False),
    "won": ([], "Won", "goal", True),
    # A win lands back on the balance of the last reset, which resets the stake; the floor stops the
    # run before a win above it would.
    "lost-after-a-reset-at-its-balance": (
        [
            "--seed",
            "22",
            "--balance",
            "100",
            "--goal",
            "20",
            "--loss-limit",
            "60",
            "--base-unit",
            "1",
            "--progression",
            "5",
            "--table-limit",
            "none",
        ],
        "Lost",
        "floor",
        False,
    ),
}


@pytest.fixture(params=STOPS.values(), ids=STOPS.keys())
def stopped(request, demo_in_process, tmp_path):
    args, outcome, reason, above_start = request.param
    out = tmp_path / "out"
    stdout, summary = demo_in_process([*QUICK, *args], out)
    return stdout, summary, out, (outcome, reason, above_start)


def test_the_stop_reason_in_words_with_its_numbers(stopped):
    stdout, summary, out, (outcome, reason, above_start) = stopped
    record, why = summary["record"], summary["stop"]
    assert (record[7], why["reason"]) == (outcome, reason)
    assert (record[6] > record[4]) == above_start
    # Settings that cannot place a stake are said so before anything runs.
    warned = "warning: these settings cannot play: no stake possible"
    assert (warned in stdout.split("\n1. ")[0]) == (reason == "no stake")
    assert ("in words: no session places a stake" in stdout) == (reason == "no stake")
    assert f"stopped because: {why['text']}\n" in stdout
    assert f"It stopped because: {why['text']}." in (out / "report_email.txt").read_text(encoding="utf-8")
    settings = summary["settings"]
    floor = settings["balance"] - settings["loss_limit"]
    stake = f"{why['next_stake']:,.2f} EUR"
    if reason in ("floor", "no stake"):
        assert record[6] - why["next_stake"] < floor
        assert f"stake {stake} would cross the floor {floor:.2f} EUR" in why["text"]
    elif reason == "table limit":
        assert f"street stake {why['next_stake'] / 10:.2f} EUR" in why["text"]
        assert f"table limit {settings['table_limit']:.2f} EUR" in why["text"]
    else:
        goal = settings["balance"] + settings["goal"]
        assert f"balance {record[6]:.2f} EUR is at least {goal:.2f} EUR" in why["text"]


def live_section(stdout):
    return re.search(r"\n4\. Live run .*?\n(.*?)\n(?:\n5\. |\nreport page)", stdout, re.S).group(1)


def seconds(hms):
    hours, minutes, s = map(int, hms.split(":"))
    return 3600 * hours + 60 * minutes + s


def test_the_live_runs_figures_are_those_of_its_records(stopped):
    stdout, summary, out, _ = stopped
    section = live_section(stdout)
    record, rounds, settings = summary["record"], summary["rounds"], summary["settings"]
    with open(out / "run_records.csv", encoding="utf-8", newline="") as f:
        _, saved = list(csv.reader(f))
    assert saved == [str(field) for field in record]
    assert record[3:6] == [settings["base_unit"], settings["balance"], settings["goal"]]
    assert f"  record saved by the host: {record}\n" in section
    assert (
        f"  outcome {record[7]} (the host's word), final balance {record[6]:,.2f} EUR, duration {record[8]} "
        f"(h:mm:ss)\n" in section
    )
    # The table's time is the run's own duration, and its account the final balance.
    assert (
        f"  {len(rounds)} spin{'' if len(rounds) == 1 else 's'} bet: {duration(seconds(record[8]))} of table "
        f"time on the simulated clock, played in " in section
    )
    placed = sum(r["placed"] for r in rounds)
    doubled = sum(r["placement"] == "doubling plan" for r in rounds)
    assert (
        f"  chips placed {placed:,.2f} EUR ({doubled} stakes built with the double control); table account "
        f"{record[6]:,.2f} EUR\n" in section
    )
    assert summary["balances"][-1] == record[6] and len(summary["balances"]) == len(rounds) + 1


def test_each_stake_and_the_one_that_stopped_the_run_follow_the_live_runs_rule(stopped):
    _, summary, _, _ = stopped
    settings, rounds = summary["settings"], summary["rounds"]
    prog = live_reference.multipliers(summary["progression"])
    last, counter = round(settings["balance"], 2), -1
    for bet, balance in zip(rounds, summary["balances"][1:]):
        assert bet["placed"] == live_reference.level_stake(settings["base_unit"], prog, counter), bet
        last, counter = live_reference.after_spin(balance, last, counter, bet["paid"] > 0)
    assert summary["stop"]["next_stake"] == live_reference.level_stake(settings["base_unit"], prog, counter)


def test_the_email_is_the_file_the_run_wrote_and_says_its_record(stopped):
    stdout, summary, out, _ = stopped
    record, why = summary["record"], summary["stop"]
    email = (out / summary["email"]).read_text(encoding="utf-8")
    section = live_section(stdout)
    printed = section.split("):\n", 1)[1].split("\n  balance graph: ")[0]
    assert printed.splitlines() == [f"    {line}".rstrip() for line in email.splitlines()]
    assert f"To: {summary['settings']['email']}\nSubject: Belvane at Evermoor / Europa_1: {record[7]}\n" in email
    assert f"It stopped because: {why['text']}.\n" in email
    for name, figure in [
        ("Base unit", record[3]),
        ("Starting balance", record[4]),
        ("Goal", record[5]),
        ("Final balance", record[6]),
    ]:
        assert re.search(rf"\n  {name}: +\+?{figure:,.2f} EUR\n", email), name
    assert re.search(rf"\n  Duration: +{record[8]} \(h:mm:ss\)\n", email)


def users_odds(settings):
    return belvane_odds.live_odds(
        settings["base_unit"],
        settings["balance"],
        settings["goal"],
        settings["loss_limit"],
        settings["progression"],
        settings["table_limit"] if settings["table_limit"] is not None else math.inf,
    )


def amount(value):
    return f"{value:,.2f} EUR"


def test_the_headline_is_the_users_run_in_figures_recomputed_from_its_exact_odds(stopped):
    stdout, summary, _, _ = stopped
    s = summary["settings"]
    live = users_odds(s)
    title, headline, hosts = stdout.splitlines()[:3]
    assert title.startswith("Belvane demo: ") and headline.startswith("  With these settings ")
    if live.expected_spins == 0:
        assert (
            headline == "  With these settings your run places no stake: it ends Tied at its starting balance at once."
        )
        return
    # Each average is the expected final balance given the outcome, less the start, to the cent;
    # each chance in percent to 2 decimals; the spins and the minutes at 35 s a spin, whole.
    said = [f"you win about {amount(live.expected_balance_if_won - s['balance'])} with probability {live.won:.2%}"]
    if live.lost:
        loss = s["balance"] - live.expected_balance_if_lost
        said.append(
            f"you lose on average {amount(loss)} with probability {live.lost:.2%}"
            if loss >= 0
            else f'you end "Lost" with probability {live.lost:.2%}, on average {amount(-loss)} above your start'
        )
    for part in said:
        assert part.replace("%", " %") in headline, part
    if live.table_limit:
        loss = s["balance"] - live.expected_balance_if_table_limit
        assert (
            f"(and the table limit stops the run with probability {live.table_limit * 100:.2f} %, having "
            f"{'lost' if loss >= 0 else 'gained'} {amount(abs(loss))} on average)" in headline
        )
    else:
        assert "the table limit stops" not in headline
    minutes = round(live.expected_spins * 35 / 60)
    assert headline.endswith(
        f", and a run lasts about {round(live.expected_spins):,} spins ({minutes:,} minutes at the host's pace: 35 s "
        "a spin at the simulated table)."
    )
    assert hosts.startswith("  The host's estimate, its search's estimates and the exact chance of the simulated run")
    assert "(progression multiplier 3, no table limit)" in hosts and "your run plays progression" in hosts


def test_the_odds_in_words_are_those_of_the_users_run(stopped):
    stdout, summary, _, _ = stopped
    s = summary["settings"]
    live = users_odds(s)
    (said,) = re.findall(r"\n    in words: (.*)\n", stdout)
    if live.expected_spins == 0:
        assert said == "no session places a stake: each ends Tied at its starting balance, at once"
        return
    mean = live.expected_balance - s["balance"]
    assert said.startswith(f"on average a session {'loses' if mean < 0 else 'gains'} {amount(abs(mean))}: ")
    for outcome, name in runs.OUTCOMES.items():
        share = getattr(live, name)
        if share:
            end = getattr(live, f"expected_balance_if_{name}") - s["balance"]
            where = "at the start" if round(end, 2) == 0 else f"on average {amount(abs(end))} "
            assert f"{share * 100:.2f} % end {outcome}, {where}" in said, outcome
        else:
            assert f" end {outcome}," not in said
    assert said.endswith(f"; a session lasts about {duration(live.expected_spins * SPIN_SECONDS)} at the table")


def test_a_balance_alone_sets_a_goal_and_a_loss_limit_that_fit_it(demo_in_process, tmp_path):
    stdout, summary = demo_in_process(["--balance", "100"], tmp_path / "out")
    settings = summary["settings"]
    assert (settings["goal"], settings["loss_limit"], settings["max_loss_if_lost"]) == (8, 50, 25)
    assert summary["record"][4:6] == [100, 8] and summary["record"][7] in runs.OUTCOMES
    assert "balance 100.00 EUR, goal +8.00 EUR, loss limit 50.00 EUR, " in stdout


PICKED = re.compile(r"^ +(\d+\.\d\d) +(\S+ %|--\*) +(\S+) +(.+?) {3}(.+?)(?: {3}((?:\([abc]\) ?)+))?$", re.M)


@pytest.mark.parametrize("bound", [None, "0", "90"], ids=["half-the-loss-limit", "no-loss-allowed", "90"])
def test_each_criterion_marks_the_base_unit_that_best_live_base_unit_picks(demo_in_process, tmp_path, bound):
    argv = [*QUICK] + (["--max-loss-if-lost", bound] if bound else [])
    stdout, summary = demo_in_process(argv, tmp_path / "out")
    s = summary["settings"]
    setting = (s["balance"], s["goal"], s["loss_limit"], s["progression"], s["table_limit"])
    offered = [c["base_unit"] for c in summary["odds"]["candidates"]]
    assert s["max_loss_if_lost"] == (75 if bound is None else int(bound))
    criteria = {
        "a": {"criterion": "won"},
        "b": {"criterion": "expected_balance"},
        "c": {"criterion": "won", "max_loss_if_lost": s["max_loss_if_lost"]},
    }
    section = stdout.split("by base unit, the exact odds of your run")[1].split("\n  plot of ")[0]
    marks = {float(row[0]): row[5].split() for row in PICKED.findall(section)}
    assert sorted(marks) == sorted(offered)
    for mark, criterion in criteria.items():
        best, score = belvane_odds.best_live_base_unit(offered, *setting, **criterion)
        picked = summary["odds"]["picks"][mark]["base_unit"]
        if score in (0.0, -math.inf):  # no base unit qualifies
            assert picked is None and f"\n  ({mark}) " in section and ": none: " in section
            assert not any(f"({mark})" in m for m in marks.values())
        else:
            assert picked == best
            assert [b for b, m in marks.items() if f"({mark})" in m] == [best]
    bound_words = "50 % of the loss limit; --max-loss-if-lost sets it" if bound is None else "--max-loss-if-lost"
    assert f"at most {s['max_loss_if_lost']:,.2f} EUR ({bound_words}): " in section
    # Each base unit's figures are its run's exact odds: the chance of "Won", the expected result,
    # the average loss when "Lost" and the expected time at the table.
    rows = {float(row[0]): row for row in PICKED.findall(section)}
    for c in summary["odds"]["candidates"]:
        live = belvane_odds.live_odds(c["base_unit"], *setting)
        won, result, loss, time = rows[c["base_unit"]][1:5]
        assert won == f"{live.won * 100:.2f} %" and result == f"{live.expected_balance - s['balance']:+,.2f}"
        assert loss == (f"{s['balance'] - live.expected_balance_if_lost:,.2f}" if live.lost else "never Lost")
        assert time.strip() == duration(live.expected_spins * SPIN_SECONDS)
