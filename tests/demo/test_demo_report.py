"""The demo's report.html in headless Chromium: a page of its own (nothing fetched from
anywhere) that shows what the demo printed, figure for figure, with its pictures."""

import collections
import os
import re
import subprocess
import sys

import pytest
from selenium.webdriver.common.by import By

pytest_plugins = ["browser"]

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTINGS = [
    "--seed",
    "11",
    "--balance",
    "300",
    "--goal",
    "12",
    "--loss-limit",
    "150",
    "--table-limit",
    "25",
    "--max-states",
    "3000",
    "--runs",
    "30",
]
FIGURE = re.compile(r"-?\d[\d,]*(?:\.\d+)?")


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    out = tmp_path_factory.mktemp("report") / "out"
    run = subprocess.run(
        [sys.executable, "-m", "demo", *SETTINGS, "--out", str(out)],
        cwd=ROOT,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout, out / "report.html"


@pytest.fixture(scope="module")
def page(report, browser):
    _, path = report
    browser.get(path.as_uri())
    return browser


def test_the_demo_says_where_its_page_is(report):
    stdout, path = report
    assert stdout.rstrip().splitlines()[-1].endswith(f": {path}")


def test_the_page_holds_every_figure_printed_and_no_other(report, page):
    stdout, _ = report
    printed = stdout.rstrip().rsplit("\n", 1)[0]  # the last line says where the page is
    shown = page.find_element(By.TAG_NAME, "body").text
    assert collections.Counter(FIGURE.findall(shown)) == collections.Counter(FIGURE.findall(printed))
    # The settings, the stake ladder, the odds with their meaning, the run, the --runs counts.
    for heading in ("Your stakes, level by level", "3. The exact odds", "4. Live run", "5. 30 more live runs"):
        assert any(h.text.startswith(heading) for h in page.find_elements(By.TAG_NAME, "h2")), heading
    assert "in words: on average a session" in shown and "stopped because:" in shown


def test_each_table_row_on_the_page_is_a_printed_row(report, page):
    stdout, _ = report
    tables = page.find_elements(By.TAG_NAME, "table")
    assert len(tables) == 3  # the stake ladder, the odds by base unit, the --runs counts
    for table in tables:
        for row in table.find_elements(By.CSS_SELECTOR, "tbody tr"):
            cells = [c.text for c in row.find_elements(By.TAG_NAME, "td") if c.text]
            assert re.search(
                r"^ +" + r" +".join(re.escape(c).replace(r"\ ", " +") for c in cells) + r"$", stdout, re.M
            ), cells
    assert any(c.text == "--*" for c in tables[1].find_elements(By.TAG_NAME, "td"))


def test_the_pictures_are_in_the_page_and_nothing_is_fetched(page):
    images = page.find_elements(By.TAG_NAME, "img")
    assert len(images) == 2  # the odds by base unit, the balance graph
    for image in images:
        assert image.get_attribute("src").startswith("data:image/png;base64,")
        assert page.execute_script("return arguments[0].complete && arguments[0].naturalWidth", image) >= 400
    html = page.page_source
    assert not re.search(r"""(src|href)\s*=\s*["']?(https?:|//)""", html)
    assert page.find_elements(By.CSS_SELECTOR, "script, link") == []
