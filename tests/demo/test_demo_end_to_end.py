"""`python -m demo` end to end, with a fixed seed and its own output folder."""
import csv
import json
import os
import re
import subprocess
import sys

import pytest
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTCOMES = {"Won", "Lost", "Table Limit", "Tied"}
SETTINGS = ["--seed", "11", "--balance", "300", "--goal", "12", "--loss-limit", "150",
            "--base-unit", "0.2", "--progression", "2, 2,3", "--table-limit", "25"]


def cents(amount):
    return round(amount * 100)


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo")
    run = subprocess.run([sys.executable, "-m", "demo", *SETTINGS, "--out", str(out)], cwd=ROOT,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    with open(out / "run.json", encoding="utf-8") as f:
        summary = json.load(f)
    return run.stdout, summary, out


def test_prints_the_estimates_with_their_times_and_the_run(demo):
    stdout, summary, _ = demo
    chance = summary["estimates"]["chance"]
    best, best_chance = summary["estimates"]["optimal_base_unit"], summary["estimates"]["optimal_chance"]
    assert 0.0 <= chance <= 100.0 and 0.0 <= best_chance <= 100.0
    assert f"with base unit 0.2: {chance} %  (" in stdout
    assert f": {best} with {best_chance} %  (" in stdout
    assert "taken from form_data.txt under a temporary APPDATA (emptied by the run)" in stdout
    assert "balance graph: " in stdout and "report e-mail" in stdout


def test_record_is_saved_with_its_nine_fields_and_an_outcome(demo):
    stdout, _, out = demo
    with open(out / "run_records.csv", encoding="utf-8", newline="") as f:
        (record,) = list(csv.reader(f))
    assert len(record) == 9
    date, casino, strategy, base_unit, balance, goal, final, outcome, duration = record
    assert (strategy, base_unit, balance, goal) == ("Belvane", "0.2", "300", "12")
    assert outcome in OUTCOMES
    assert re.fullmatch(r"\d\d/\d\d/\d{4}", date) and re.fullmatch(r"\d+:\d\d:\d\d", duration)
    assert f"outcome {outcome}, balance {final} EUR, duration {duration}" in stdout
    email = (out / "report_email.txt").read_text(encoding="utf-8")
    assert f"Subject: Belvane at {casino} / Europa_1: {outcome}" in email
    assert f"Final balance:     {final} EUR" in email


def test_graph_is_a_png_of_sensible_size(demo):
    _, summary, _ = demo
    with Image.open(summary["graph"]["path"]) as image:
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
        assert len(bet["streets"]) == 10 and set(bet["streets"].values()) == {bet["placed"] // 10}, bet
        assert bet["placed"] == bet["asked"]
        assert before - bet["placed"] + bet["paid"] == after, bet
    assert summary["table"]["account"] == balances[-1] == cents(summary["record"][6])


def test_edited_page_offers_the_strategy(demo):
    stdout, summary, _ = demo
    page = summary["page"]
    with open(page, encoding="utf-8") as f:
        assert '<option value="Belvane">Belvane</option>' in f.read()
    assert "the strategy drop-down offers Belvane" in stdout


def test_exact_odds_stand_beside_the_hosts_estimates(demo):
    import belvane_odds

    stdout, summary, _ = demo
    odds = summary["odds"]
    assert odds["chance"] == pytest.approx(belvane_odds.exact_chance(0.2, 300, 12, 150) * 100)
    low, high = odds["interval"]
    assert low < summary["estimates"]["chance"] < high
    candidates = odds["candidates"]
    scored = [c for c in candidates if c["admissible"]]
    assert scored, candidates
    # The recorded scores are the very estimates the host's search chose from.
    best = max(c["estimate"] for c in scored)
    assert summary["estimates"]["optimal_chance"] == best
    assert summary["estimates"]["optimal_base_unit"] == next(c["base_unit"] for c in scored if c["estimate"] == best)
    exact_best = max(c["exact"] for c in scored)
    assert odds["exact_choice"] == next(c["base_unit"] for c in scored if c["exact"] == exact_best)
    for c in scored:
        assert c["interval"][0] <= c["estimate"] <= c["interval"][1]
        assert f"{c['exact']:.2f} %" in stdout
    assert "by exact chance: " in stdout
    with Image.open(odds["plot"]) as image:
        assert image.format == "PNG" and image.size[0] >= 400
