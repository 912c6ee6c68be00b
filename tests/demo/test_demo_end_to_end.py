"""`python -m demo` end to end, with a fixed seed and its own output folder."""

import csv
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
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
    assert f"with base unit 0.20 EUR: {chance:.2f} %  (" in stdout
    assert f": {best:.2f} EUR with {best_chance:.2f} %  (" in stdout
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
    assert "by exact chance: " in stdout and "a second estimate for base unit 0.20 EUR" in stdout
    with Image.open(out / odds_["plot"]) as image:
        assert image.format == "PNG" and image.size[0] >= 400


def test_each_figure_names_its_run_and_the_live_runs_odds_are_the_users(demo):
    stdout, summary, _ = demo
    live_setting = (300, 12, 150, "2, 2,3", 25)
    live = belvane_odds.live_odds(0.2, *live_setting)
    assert summary["odds"]["live"] == pytest.approx(
        {
            "won": live.won * 100,
            "lost": live.lost * 100,
            "table_limit": live.table_limit * 100,
            "tied": live.tied * 100,
            "expected_balance": live.expected_balance,
            "expected_spins": live.expected_spins,
            "states": live.states,
        }
    )
    assert "2. The host's estimates: the host's simulated run (multiplier 3, no table limit)" in stdout
    assert (
        "  your run: progression 2,2,3, table limit 25.00 EUR a street, base unit 0.20 EUR:\n"
        f"    Won {live.won * 100:.2f} %, Lost {live.lost * 100:.2f} %, "
    ) in stdout
    assert f"expected final balance {live.expected_balance:.2f} EUR; expected {live.expected_spins:.1f} spins" in stdout
    # The table and the choice of the user's run are the module's: live_odds by base unit, and the
    # choice of best_live_base_unit among the candidates the host offers.
    candidates = summary["odds"]["candidates"]
    for c in candidates:
        if c["admissible"]:
            assert c["live"] == pytest.approx(belvane_odds.live_odds(c["base_unit"], *live_setting).won * 100)
    offered = [c["base_unit"] for c in candidates]
    best, _ = belvane_odds.best_live_base_unit(offered, *live_setting)
    assert summary["odds"]["live_choice"] == best
    assert len(summary["odds"]["live_curve"]) == len(summary["odds"]["curve"]) > len(offered)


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
    marked = f"too many states to solve exactly (limit {int(limit):,})"
    summary = summary_of(out)
    candidates = {c["base_unit"]: c for c in summary["odds"]["candidates"]}
    assert [b for b, c in candidates.items() if not c["solved"]] == unsolved
    # Each figure not solved is marked in its column, and the table's one footnote says why.
    rows = {float(line.split()[0]): line for line in run.stdout.splitlines() if re.match(r"^ +\d+\.\d\d   .* %", line)}
    for b, row in rows.items():
        assert row.endswith("--*") == (b in unsolved), row
    assert f"\n  * {marked}\n" in run.stdout
    assert (summary["odds"]["chance"] is None) == (0.2 in unsolved)
    assert (f"exact chance: {marked}" in run.stdout) == (0.2 in unsolved)
    assert re.search(r"by exact chance: [\d.]+ EUR \([\d.]+ %, among the base units solved\)", run.stdout)
    curve = summary["odds"]["curve"]
    assert curve[0][1] is None and curve[-1][1] is not None
    assert summary["record"][7] in OUTCOMES and (out / summary["odds"]["plot"]).is_file()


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
    assert "by exact chance: none (no base unit offered is admissible)" in run.stdout
    assert "your base unit 0.20 EUR is above the goal, the balance or the loss limit: the search scores" in run.stdout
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


LADDER_ROW = re.compile(r"^ +(\d+) +(base|x \d+) +([\d,.]+) +([\d,.]+) +([\d,.]+)(?:   (.*))?$", re.M)


def test_the_stake_ladder_is_the_live_runs_own_and_marks_where_the_floor_and_the_limit_cut_in(demo):
    stdout, _, _ = demo
    rows = LADDER_ROW.findall(stdout.split("Your stakes, level by level")[1].split("\n1. ")[0])
    assert [float(r[2].replace(",", "")) for r in rows] == belvane_odds.live_stakes(0.2, "2, 2,3", len(rows))
    assert [r[1] for r in rows] == ["base", "x 2", "x 2", "x 3", "x 2", "x 2", "x 2", "x 2"]
    assert [float(r[4]) for r in rows] == [2, 6, 14, 38, 86, 182, 374, 758]
    # Losing every spin from 300.00 EUR leaves 214.00 before the sixth stake, 96.00, which would
    # take it below the floor of 150.00; a run that won first can go on to the eighth stake,
    # whose street share, 38.40, is above the table's 25.00.
    assert [r[5] for r in rows] == [""] * 5 + [
        "the floor: 214.00 left, 118.00 after this stake, below 150.00",
        "",
        "the table limit: a street's stake above 25.00",
    ]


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
