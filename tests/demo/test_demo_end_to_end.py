"""`python -m demo` end to end, with a fixed seed and its own output folder."""

import csv
import fcntl
import json
import math
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

import belvane_odds
import pytest
from PIL import Image

from demo import __main__ as demo_main
from demo import odds, stop
from demo.output import MARKER

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTCOMES = {"Won", "Lost", "Table Limit", "Tied"}
# A setting the demo runs through in about a second.
QUICK = ["--seed", "11", "--balance", "300", "--goal", "12", "--loss-limit", "150", "--table-limit", "25"]
SETTINGS = QUICK + ["--base-unit", "0.2", "--progression", "2, 2,3"]
# Long enough (several seconds of estimates) to be interrupted part-way.
SLOW = ["--balance", "2000", "--goal", "200", "--loss-limit", "1000"]


def cents(amount):
    return round(amount * 100)


def run_demo(*args, cwd=ROOT, env=None):
    return subprocess.run(
        [sys.executable, "-m", "demo", *args], cwd=cwd, capture_output=True, text=True, env=env, timeout=300
    )


def summary_of(out):
    with open(os.path.join(out, "run.json"), encoding="utf-8") as f:
        return json.load(f)


def listing(folder):
    """Every file under `folder` with its content."""
    files = {}
    for here, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(here, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo") / "out"
    run = run_demo(*SETTINGS, "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout, summary_of(out), out


def test_prints_the_estimates_with_their_times_and_the_run(demo):
    stdout, summary, _ = demo
    chance = summary["estimates"]["chance"]
    best, best_chance = summary["estimates"]["optimal_base_unit"], summary["estimates"]["optimal_chance"]
    assert 0.0 <= chance <= 100.0 and 0.0 <= best_chance <= 100.0
    estimate = "the host's estimate of the simulated run's chance of reaching the goal with base unit 0.20 EUR"
    assert f"{estimate}: {chance:.2f} %  (" in stdout
    assert f": {best:.2f} EUR with {best_chance:.2f} %, the search's estimate of the simulated run  (" in stdout
    assert "taken from form_data.txt under a temporary APPDATA (emptied by the run)" in stdout
    assert "balance graph: " in stdout and "report e-mail" in stdout
    assert re.search(
        r"\d+ spins bet: (\d+ h )?\d+ min \d\d s of table time on the simulated clock, "
        r"played in \d+\.\d\d s of real time",
        stdout,
    )


def test_record_is_saved_with_a_header_and_its_nine_fields(demo):
    stdout, summary, out = demo
    with open(out / "run_records.csv", encoding="utf-8", newline="") as f:
        header, record = list(csv.reader(f))
    assert header[3:7] == ["base unit (EUR)", "starting balance (EUR)", "goal (EUR)", "final balance (EUR)"]
    assert len(header) == len(record) == 9
    date, casino, strategy, base_unit, balance, goal, final, outcome, duration = record
    assert (strategy, base_unit, balance, goal) == ("Belvane", "0.2", "300", "12")
    assert outcome in OUTCOMES
    assert re.fullmatch(r"\d\d/\d\d/\d{4}", date) and re.fullmatch(r"\d+:\d\d:\d\d", duration)
    assert f"outcome {outcome} (the host's word), final balance {float(final):.2f} EUR, duration {duration}" in stdout
    email = (out / "report_email.txt").read_text(encoding="utf-8")
    assert f"Subject: Belvane at {casino} / Europa_1: {outcome}" in email
    assert f"Final balance:     {float(final):.2f} EUR" in email
    # The stop reason, which the in-process tests hold for every way of stopping.
    assert f"stopped because: {summary['stop']['text']}\n" in stdout
    assert f"It stopped because: {summary['stop']['text']}." in email


def test_saved_balances_say_what_they_are(demo):
    _, summary, out = demo
    with open(out / "saved_balances.jsonl", encoding="utf-8") as f:
        spins, balances = [json.loads(line) for line in f]
    assert (spins["list"], spins["values"]) == ("spins", summary["spins"])
    assert (balances["list"], balances["unit"], balances["values"]) == ("balances", "EUR", summary["balances"])
    assert summary["units"]["amounts"] == "EUR"


def test_graph_is_a_png_of_sensible_size(demo):
    _, summary, out = demo
    with Image.open(out / summary["graph"]["file"]) as image:
        assert image.format == "PNG"
        width, height = image.size
    assert 400 <= width <= 4000 and 300 <= height <= 3000


def test_chips_on_the_table_match_the_stakes_the_run_subtracted(demo):
    _, summary, _ = demo
    balances = [cents(b) for b in summary["balances"]]
    rounds = summary["rounds"]
    assert summary["table"]["refused"] == []
    assert len(rounds) == len(balances) - 1 > 10
    assert {r["placement"] for r in rounds} == {"old way", "doubling plan"}
    for before, after, bet in zip(balances, balances[1:], rounds):
        streets = [cents(v) for v in bet["streets"].values()]
        assert len(streets) == 10 and set(streets) == {cents(bet["placed"]) // 10}, bet
        assert bet["placed"] == bet["asked"]
        assert before - cents(bet["placed"]) + cents(bet["paid"]) == after, bet
    assert cents(summary["table"]["account"]) == balances[-1] == cents(summary["record"][6])


def test_stake_bars_stand_at_the_spin_the_table_took_them_for(demo):
    _, summary, _ = demo
    rounds = summary["rounds"]
    bars = {int(spin): stake for spin, stake in summary["graph"]["stakes"].items()}
    assert bars == {r["spin"]: r["placed"] for r in rounds}
    # The stake rule behind the stop reason gives the same stakes, spin by spin.
    _, _, stakes = stop.replay(0.2, 300, [2, 2, 3], [r["paid"] > 0 for r in rounds], summary["balances"][1:])
    assert stakes == [r["placed"] for r in rounds]


def test_edited_page_offers_the_strategy(demo):
    stdout, summary, out = demo
    with open(out / summary["page"], encoding="utf-8") as f:
        assert '<option value="Belvane">Belvane</option>' in f.read()
    assert "the strategy drop-down offers Belvane" in stdout
    assert (out / MARKER).is_file()


def test_exact_odds_stand_beside_the_hosts_estimates(demo):
    stdout, summary, out = demo
    odds_ = summary["odds"]
    assert odds_["chance"] == pytest.approx(belvane_odds.exact_chance(0.2, 300, 12, 150) * 100)
    low, high = odds_["interval"]
    assert low < summary["estimates"]["chance"] < high
    candidates = odds_["candidates"]
    scored = [c for c in candidates if c["admissible"]]
    assert scored, candidates
    # The recorded scores are the very estimates the host's search chose from.
    best = max(c["estimate"] for c in scored)
    assert summary["estimates"]["optimal_chance"] == best
    assert summary["estimates"]["optimal_base_unit"] == next(c["base_unit"] for c in scored if c["estimate"] == best)
    exact_best = max(c["exact"] for c in scored)
    assert odds_["exact_choice"] == next(c["base_unit"] for c in scored if c["exact"] == exact_best)
    for c in scored:
        assert c["interval"][0] <= c["estimate"] <= c["interval"][1]
        assert f"{c['exact']:.2f} %" in stdout
    assert (
        "by the exact chance of the simulated run: " in stdout and "a second estimate for base unit 0.20 EUR" in stdout
    )
    with Image.open(out / odds_["plot"]) as image:
        assert image.format == "PNG" and image.size[0] >= 400


def test_each_figure_names_its_run_and_the_live_runs_odds_are_the_users(demo):
    stdout, summary, _ = demo
    live_setting = (300, 12, 150, "2, 2,3", 25)
    live = belvane_odds.live_odds(0.2, *live_setting)
    figures = {name: getattr(live, name) for name in live._fields}
    figures.update({name: getattr(live, name) * 100 for name in ("won", "lost", "table_limit", "tied")})
    assert summary["odds"]["live"] == pytest.approx(
        {name: None if isinstance(v, float) and math.isnan(v) else v for name, v in figures.items()}, nan_ok=True
    )
    assert "2. The host's estimates: the host's simulated run (multiplier 3, no table limit)" in stdout
    assert (
        "  the exact odds of your run: progression 2,2,3, table limit 25.00 EUR a street, base unit 0.20 EUR:\n"
        f"    Won {live.won * 100:.2f} %, Lost {live.lost * 100:.2f} %, "
    ) in stdout
    given = f"Won {live.expected_balance_if_won:.2f} EUR; Lost {live.expected_balance_if_lost:.2f} EUR"
    assert (
        f"expected final balance {live.expected_balance:.2f} EUR (given the outcome: {given}); expected "
        f"{live.expected_spins:.1f} spins"
    ) in stdout
    # The table and the choice of the user's run are the module's: live_odds by base unit, and the
    # choice of best_live_base_unit among the candidates the host offers.
    candidates = summary["odds"]["candidates"]
    for c in candidates:
        if c["admissible"]:
            assert c["live"] == pytest.approx(belvane_odds.live_odds(c["base_unit"], *live_setting).won * 100)
    offered = [c["base_unit"] for c in candidates]
    best, won = belvane_odds.best_live_base_unit(offered, *live_setting)
    assert summary["odds"]["live_choice"] == best
    assert f'by your run\'s exact chance of "Won": {best:.2f} EUR ({won * 100:.2f} %)' in stdout
    exact_best = summary["odds"]["exact_choice"]
    assert exact_best != best, "a setting whose two runs choose apart shows which choice is which"
    assert f"by the exact chance of the simulated run: {exact_best:.2f} EUR (" in stdout
    assert len(summary["odds"]["live_curve"]) == len(summary["odds"]["curve"]) > len(offered)
    # Only base units the table accepts, each a multiple of its 0.10 chip, are drawn.
    assert all(round(b * 100) % 10 == 0 for b, _ in summary["odds"]["live_curve"] + summary["odds"]["curve"])


@pytest.mark.parametrize(
    "limit, unsolved",
    [
        ("1500", [0.1]),  # the user's base unit solves, a smaller one does not
        ("600", [0.1, 0.2]),  # the user's own figure is past the limit too
    ],
)
def test_figures_past_the_solvers_limit_are_marked_and_the_demo_goes_on(tmp_path, limit, unsolved):
    out = tmp_path / "out"
    run = run_demo(*SETTINGS, "--max-states", limit, "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    summary = summary_of(out)
    candidates = {c["base_unit"]: c for c in summary["odds"]["candidates"]}
    assert [b for b, c in candidates.items() if not c["solved"]] == unsolved
    # Each figure not solved is marked in its column, and the table's footnote says which limit.
    table = run.stdout.split("by base unit: the search's own estimates")[1].split("\n  the host's choice: ")[0]
    rows = {float(line.split()[0]): line for line in table.splitlines() if re.match(r"^ +\d+\.\d\d   .* %", line)}
    assert sorted(rows) == sorted(candidates)
    for b, row in rows.items():
        assert row.endswith("--*") == (b in unsolved), row
    assert re.search(rf"\n  \* too large to solve exactly: past the limit of {int(limit):,} states \([^;\n]+\)$", table)
    assert (summary["odds"]["chance"] is None) == (0.2 in unsolved)
    refused = "the exact chance of the simulated run: too large to solve exactly ("
    assert (refused in run.stdout) == (0.2 in unsolved)
    assert re.search(
        r"by the exact chance of the simulated run: [\d.]+ EUR \([\d.]+ %, among the base units solved\)", run.stdout
    )
    curve = summary["odds"]["curve"]
    assert curve[0][1] is None and curve[-1][1] is not None
    assert summary["record"][7] in OUTCOMES and (out / summary["odds"]["plot"]).is_file()


def test_with_every_figure_past_the_limit_the_demo_still_ends_with_its_report(tmp_path):
    out = tmp_path / "out"
    run = run_demo(*SETTINGS, "--max-states", "1", "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    summary = summary_of(out)
    assert summary["odds"]["live"] is None and summary["odds"]["chance"] is None
    assert all(c["odds"] is None and not c["solved"] for c in summary["odds"]["candidates"])
    # best_live_base_unit refuses the call when it refuses every candidate: no pick, and why.
    for mark in "abc":
        assert summary["odds"]["picks"][mark]["base_unit"] is None
        assert re.search(rf"\n  \({mark}\) [^\n]*: none: no base unit offered is admissible and solved", run.stdout)
    assert "hatched: every base unit" not in run.stdout  # the notes are on the plot itself
    assert (out / summary["odds"]["plot"]).is_file() and summary["record"][7] in OUTCOMES


PAST = (0.1, 20000, 2000, 10000)
FAR_PAST = (0.01, 50000, 50000, 50000)  # past the module's own limit


@pytest.mark.parametrize(
    "figure, limit",
    [
        (lambda limit: odds.exact_percent(*PAST, limit), 1000),
        (lambda limit: odds.live_odds(*PAST, "2,2,3", 100, limit), 1000),
        # The module's own limit, which a call names apart from a lower one.
        (lambda limit: odds.exact_percent(*FAR_PAST, limit), belvane_odds.MAX_STATES),
    ],
    ids=["exact chance", "live odds", "the module's own limit"],
)
def test_past_the_solvers_limit_the_figure_is_missing_not_an_error(figure, limit):
    assert figure(limit) is None


def test_another_refusal_of_the_solver_is_no_missing_figure():
    with pytest.raises(ValueError, match="base_unit must be greater than 0"):
        odds.exact_percent(0, *PAST[1:], 1000)


def test_a_goal_below_every_base_unit_explains_the_missing_plot(tmp_path):
    out = tmp_path / "out"
    run = run_demo(*QUICK, "--goal", "0.05", "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "no plot: none of the offered base units fits the goal" in run.stdout
    assert "by the exact chance of the simulated run: none (no base unit offered is admissible)" in run.stdout
    assert "your base unit 0.20 EUR is above the goal, the balance or the loss limit: the search scores" in run.stdout
    # The search made no estimate of the user's base unit; none is a second one.
    assert "a second estimate" not in run.stdout
    # No base unit runs, so none is picked by any criterion.
    for mark in "abc":
        assert re.search(rf"\n  \({mark}\) [^\n]*: none: no base unit ", run.stdout), mark
        assert summary_of(out)["odds"]["picks"][mark]["base_unit"] is None
    assert summary_of(out)["odds"]["plot"] is None and not (out / odds.PLOT).exists()


@pytest.mark.parametrize(
    "args, message",
    [
        (["--balance", "0"], "argument --balance: must be above 0"),
        (["--balance", "-3", "--loss-limit", "1"], "argument --balance: must be above 0"),
        (
            ["--base-unit", "50"],
            "argument --base-unit: the first stake, 10 times the base unit (500), is above the balance",
        ),
        (["--base-unit", "0.15"], "argument --base-unit: '0.15' is not a positive multiple of the smallest chip"),
        (["--loss-limit", "301"], "argument --loss-limit: must be above 0 and at most the balance"),
        (["--progression", "2,x"], "argument --progression:"),
        (["--max-states", "0"], "argument --max-states:"),
        (["--out", "{file}"], "argument --out: {file} is a file, not a folder"),
        (["--out", "{file}/sub/out"], "argument --out: {file} is a file, not a folder"),
        (["--balance", "1" + "0" * 29], "argument --balance: '1" + "0" * 29 + "' is beyond 1,000,000,000,000"),
        (["--base-unit", "1e-9"], "argument --base-unit: '1e-9' is not a positive multiple of the smallest chip"),
        (["--table-limit", "1e308"], "argument --table-limit: '1e308' is beyond 1,000,000,000,000"),
        # An argument's bytes that are not UTF-8 reach Python as surrogates.
        (
            ["--email", "player\udcff@example.com"],
            "argument --email: 'player\\udcff@example.com' holds bytes that are not",
        ),
        (["--email", "player@example.com\nBcc: x@example.com"], "argument --email: 'player@example.com\\nBcc: "),
        (["--balance", "100", "--loss-limit", "250"], "argument --loss-limit: must be above 0 and at most the balance"),
        (["--max-loss-if-lost", "-1"], "argument --max-loss-if-lost: must be 0 or above, not -1"),
    ],
    ids=[
        "balance-0",
        "balance-negative",
        "first-stake",
        "base-unit",
        "loss-limit",
        "progression",
        "max-states",
        "out-is-a-file",
        "out-through-a-file",
        "balance-huge",
        "base-unit-below-a-cent",
        "table-limit-huge",
        "email-not-text",
        "email-two-lines",
        "loss-limit-above-the-balance",
        "max-loss-if-lost-negative",
    ],
)
def test_a_mistake_is_named_with_exit_status_2_before_anything_is_written(tmp_path, args, message, capsys):
    file = tmp_path / "notes.txt"
    file.write_text("mine")
    args = [a.format(file=file) for a in args]
    if "--out" not in args:
        args += ["--out", str(tmp_path / "out")]
    with pytest.raises(SystemExit) as exited:
        demo_main.main([*QUICK, *args])
    out, err = capsys.readouterr()
    assert exited.value.code == 2 and out == "", out + err
    assert message.format(file=file) in err
    assert sorted(os.listdir(tmp_path)) == ["notes.txt"] and file.read_text() == "mine"


def test_a_mistake_ends_the_program_itself_with_exit_status_2(tmp_path):
    run = run_demo(*QUICK, "--balance", "0", "--out", str(tmp_path / "out"))
    assert run.returncode == 2 and run.stdout == "" and "Traceback" not in run.stderr
    assert "argument --balance: must be above 0" in run.stderr and not os.listdir(tmp_path)


def test_a_folder_holding_other_files_is_refused_and_kept(tmp_path):
    out = tmp_path / "tests"
    (out / "host_interface").mkdir(parents=True)
    (out / "host_interface" / "index.html").write_text("the project's own")
    before = listing(tmp_path)
    run = run_demo(*QUICK, "--out", str(out))
    assert run.returncode == 2 and run.stdout == ""
    assert f"argument --out: {out} holds files that the demo did not write" in run.stderr
    assert listing(tmp_path) == before and os.listdir(tmp_path) == ["tests"]


@pytest.fixture
def read_only_folder(tmp_path):
    """A folder nobody can write in, and the command prefix that runs the demo seeing it so. As
    root, permissions do not stop a write, so the folder is a read-only mount of a private mount
    namespace."""
    folder = tmp_path / "read-only"
    folder.mkdir()
    if os.geteuid() != 0:
        folder.chmod(0o555)
        yield folder, []
        folder.chmod(0o755)
        return
    prefix = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"', str(folder)]
    if shutil.which("unshare") is None or subprocess.run([*prefix, "true"], capture_output=True).returncode:
        pytest.skip("no way here to make a read-only folder for root (unshare and mount)")
    yield folder, prefix


def test_a_read_only_out_is_refused_before_the_header(read_only_folder):
    folder, prefix = read_only_folder
    run = subprocess.run(
        [*prefix, sys.executable, "-m", "demo", *QUICK, "--out", str(folder / "out")],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 2 and run.stdout == "", run.stdout + run.stderr
    assert f"argument --out: cannot write in {folder}" in run.stderr and "Traceback" not in run.stderr


def test_an_empty_out_is_tried_and_then_holds_the_run_alone(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    run = run_demo(*QUICK, "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    assert os.listdir(tmp_path) == ["out"]
    assert sorted(name for name in os.listdir(out) if name.startswith(".")) == [MARKER]


def test_an_out_that_takes_no_new_file_is_refused_before_the_header(read_only_folder, tmp_path):
    # The folder is empty, so the demo would replace it; it must find out now that it cannot.
    folder, prefix = read_only_folder
    run = subprocess.run(
        [*prefix, sys.executable, "-m", "demo", *QUICK, "--out", str(folder)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 2 and run.stdout == "", run.stdout + run.stderr
    assert f"argument --out: cannot write in {folder}" in run.stderr and "Traceback" not in run.stderr
    assert os.listdir(tmp_path) == [folder.name] and os.listdir(folder) == []


def test_an_out_that_is_a_mount_point_is_refused_before_the_header(tmp_path):
    """A folder with a file system mounted on it takes files, but cannot be replaced by the
    finished run's folder."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("mounting a file system takes root and unshare")
    folder = tmp_path / "mounted"
    folder.mkdir()
    prefix = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs tmpfs "$0" && exec "$@"', str(folder)]
    if subprocess.run([*prefix, "true"], capture_output=True).returncode:
        pytest.skip("no mount namespace here")
    run = subprocess.run(
        [*prefix, sys.executable, "-m", "demo", *QUICK, "--out", str(folder)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 2 and run.stdout == "", run.stdout + run.stderr
    assert f"argument --out: {folder} is a mount point, which the demo cannot replace" in run.stderr
    assert os.listdir(tmp_path) == ["mounted"]


def test_an_out_whose_name_is_not_text_is_written_and_shown_with_a_replacement_character(tmp_path):
    out = tmp_path / "out-\udcff"
    run = run_demo(*QUICK, "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.rstrip().endswith(f"{tmp_path}/out-\ufffd/report.html")
    assert (out / "report.html").is_file() and summary_of(out)["record"][7] in OUTCOMES


@pytest.mark.slow
def test_a_relative_out_is_the_callers_and_a_rerun_replaces_the_demos_own_folder(tmp_path):
    env = dict(os.environ, BELVANE_CALLER_FOLDER=str(tmp_path))
    for seed in ("3", "11"):
        run = run_demo(*QUICK, "--seed", seed, "--out", os.path.join("results", "demo"), env=env)
        assert run.returncode == 0, run.stdout + run.stderr
    out = tmp_path / "results" / "demo"
    assert summary_of(out)["settings"]["seed"] == 11
    assert os.listdir(tmp_path / "results") == ["demo"]  # no folder of the first run or of the move left
    assert f"edited page: {os.path.join('results', 'demo', 'host_interface', 'index.html')} " in run.stdout
    assert not os.path.exists(os.path.join(ROOT, "results"))


@pytest.mark.slow
def test_an_interrupted_run_leaves_the_previous_results_as_they_were(tmp_path):
    out = tmp_path / "out"
    assert run_demo(*QUICK, "--out", str(out)).returncode == 0
    before = listing(tmp_path)
    demo = subprocess.Popen(
        [sys.executable, "-m", "demo", *SLOW, "--out", str(out)],
        cwd=ROOT,
        text=True,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=dict(os.environ, PYTHONUNBUFFERED="1"),
    )
    for line in demo.stdout:
        if line.startswith("2. "):
            break
    time.sleep(0.3)
    demo.send_signal(signal.SIGINT)
    _, stderr = demo.communicate(timeout=60)
    assert demo.returncode == 130
    assert stderr.splitlines() == [f"interrupted: {out} is as it was before this run"]
    assert listing(tmp_path) == before


def test_a_display_that_does_not_answer_gives_way_to_a_virtual_one(tmp_path):
    if shutil.which("Xvfb") is None:
        pytest.skip("no Xvfb here")
    run = run_demo(*QUICK, "--out", str(tmp_path / "out"), env=dict(os.environ, DISPLAY=":1999"))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "DISPLAY=:1999 does not answer; the demo uses a virtual display" in run.stderr
    assert summary_of(tmp_path / "out")["record"][7] in OUTCOMES


LADDER_ROW = re.compile(r"^ +(\d+) +(base|x \d+) +([\d,.]+) +([\d,.]+)(?: +([\d,.]+))?(?: +(\(\d\)))?$", re.M)


def test_the_stake_ladder_is_the_live_runs_own_and_marks_where_runs_stop(demo):
    stdout, _, _ = demo
    ladder = stdout.split("Your stakes, level by level")[1].split("\n1. ")[0]
    rows = LADDER_ROW.findall(ladder)
    assert [float(r[2].replace(",", "")) for r in rows] == belvane_odds.live_stakes(0.2, "2, 2,3", len(rows))
    assert [r[1] for r in rows] == ["base", "x 2", "x 2", "x 3", "x 2", "x 2", "x 2"]
    assert [r[4] for r in rows] == ["2.00", "6.00", "14.00", "38.00", "86.00", "", ""]
    # Losing every spin from 300.00 EUR leaves 214.00 before the sixth stake, 96.00, which would
    # take it below the floor of 150.00; a run that won first plays it, and none the seventh, whose
    # street share, 19.20, the table's 25.00 would still take.
    assert [r[5] for r in rows] == [""] * 5 + ["(1)", "(2)"]
    assert (
        "\n  (1) A run that loses every spin from the start stops at level 6, before its stake: with 214.00 EUR"
        in ladder
    )
    assert "\n  (2) A run that has won first stands higher and can play up to level 6; none plays level 7: " in ladder
    assert "\n  The most a run can lose is 150.00 EUR: it stops at level 7 with 150.00 EUR left, the floor.\n" in ladder


def test_an_empty_progression_at_a_table_without_a_limit_says_what_it_plays(tmp_path):
    out = tmp_path / "out"
    run = run_demo(*QUICK, "--table-limit", "none", "--progression=", "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    assert (
        "progression '' read as the live run reads the host's form: none: the stake doubles after each loss\n"
        in run.stdout
    )
    assert "your run: progression none (the stake doubles after each loss), no table limit, base unit" in run.stdout
    summary = summary_of(out)
    assert summary["settings"]["table_limit"] is None and summary["progression"] == []
    live = belvane_odds.live_odds(0.2, 300, 12, 150, [], math.inf)
    assert summary["odds"]["live"]["won"] == pytest.approx(live.won * 100)
    assert summary["record"][7] in {"Won", "Lost"}


@pytest.mark.parametrize(
    "known",
    [
        {5.0: None, 0.1: None},  # no candidate solved either: nothing to mark the curve's end by
        {5.0: None, 0.1: 12.5},
    ],
)
def test_below_the_first_base_unit_past_the_limit_nothing_more_is_solved(known):
    solved = []

    def solve(base_unit):
        solved.append(base_unit)
        return None

    points, _ = odds.solved_curve(known, solve)
    assert len(solved) == 1 and solved[0] == max(b for b, _ in points if b not in known)
    assert dict(points) == {b: known.get(b) for b, _ in points}


def on_screen(raw):
    """The lines a terminal shows for `raw`: a carriage return takes the cursor back to the start
    of its line, where what follows overwrites what stood there."""
    shown = []
    for line in raw.split("\n"):
        cells, column = [], 0
        for piece in re.split("(\r)", line):
            if piece == "\r":
                column = 0
                continue
            for char in piece:
                cells[column : column + 1] = [char]
                column += 1
        shown.append("".join(cells).rstrip())
    return shown


def in_a_terminal(argv, columns=100):
    """What a run prints on a terminal of `columns` columns: stdout and stderr on one pseudo-terminal."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
    run = subprocess.Popen(argv, cwd=ROOT, stdin=follower, stdout=follower, stderr=follower)
    os.close(follower)
    raw = b""
    while True:
        try:
            chunk = os.read(leader, 1 << 16)
        except OSError:  # the last writer has closed its end
            break
        if not chunk:
            break
        raw += chunk
    os.close(leader)
    assert run.wait(timeout=300) == 0, raw.decode()
    return raw.decode("utf-8", "replace")


WAIT_LINES = (
    "Please wait while calculating the probability ...",
    "Please wait while calculating the optimal base unit ...",
)
# What differs from one run to the next: the real time a step took.
TIMES = re.compile(r"(\d+\.\d\d s|under 0\.01 s)")


@pytest.mark.slow
def test_the_module_prints_its_wait_lines_whole_past_the_progress_bars(tmp_path):
    argv = [sys.executable, "-m", "demo", "--out", str(tmp_path / "out")]
    piped = subprocess.run(argv, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    assert piped.returncode == 0, piped.stdout
    screen = on_screen(in_a_terminal(argv).replace("\r\n", "\n"))
    assert "\r" not in piped.stdout
    lines = on_screen(piped.stdout)
    for shown in (lines, screen):
        for wait in WAIT_LINES:
            assert [line for line in shown if "wait" in line and "calculating" in line].count(wait) == 1
        # No bar is left behind: a terminal shows what a pipe gets, line for line.
        assert not [line for line in shown if re.search(r"\d+%\|", line)]
    assert [TIMES.sub("T", line) for line in screen] == [TIMES.sub("T", line) for line in lines]


# Settings whose own run is too large to solve, each its own way: the walk's states, a long
# progression, the memory a call may take.
TOO_LARGE = {
    "the-walk": [
        "--balance",
        "5000",
        "--goal",
        "250",
        "--loss-limit",
        "1000",
        "--base-unit",
        "0.1",
        "--table-limit",
        "none",
    ],
    "a-long-progression": ["--progression", "1," * 5000],
    "the-memory": [
        "--balance",
        "1000000",
        "--goal",
        "10",
        "--loss-limit",
        "1000000",
        "--base-unit",
        "0.1",
        "--table-limit",
        "1000000",
    ],
}


@pytest.mark.slow
@pytest.mark.parametrize("argv", TOO_LARGE.values(), ids=TOO_LARGE.keys())
def test_a_setting_too_large_to_solve_ends_with_its_report_each_refusal_marked(tmp_path, argv):
    out = tmp_path / "out"
    run = run_demo(*argv, "--out", str(out))
    assert run.returncode == 0, run.stdout + run.stderr
    summary = summary_of(out)
    assert (out / "report.html").is_file() and summary["record"][7] in OUTCOMES
    unsolved = [c for c in summary["odds"]["candidates"] if c["admissible"] and c["odds"] is None]
    if summary["odds"]["live"] is None:
        assert run.stdout.splitlines()[1].startswith(
            "  Your run's exact odds are not solved with these settings: too large"
        )
    # Each figure left unsolved is marked, with a note of the limit it met under its table.
    if unsolved:
        assert re.search(r"\n  \* too large to solve exactly: past the limit of [\d,]+ (states|MiB) \(", run.stdout)
        assert "--*" in run.stdout
