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
    "4",  # a base unit of 5.00 is above it: its rows say so in one cell
    "--loss-limit",
    "150",
    "--table-limit",
    "25",
    "--max-states",
    "800",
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
    # The stake ladder, the odds by base unit, your run by base unit, the --runs counts.
    assert len(tables) == 4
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


def test_every_row_has_as_many_cells_as_its_header(page):
    spanned = page.find_elements(By.CSS_SELECTOR, "td[colspan]")
    assert [cell.text for cell in spanned] == ["not admissible (above the goal, the balance or the loss limit)"] * 2
    for table in page.find_elements(By.TAG_NAME, "table"):
        width = len(table.find_elements(By.CSS_SELECTOR, "thead th"))
        rows = table.find_elements(By.CSS_SELECTOR, "tbody tr")
        assert rows
        for row in rows:
            spans = [int(cell.get_attribute("colspan") or 1) for cell in row.find_elements(By.TAG_NAME, "td")]
            assert sum(spans) == width, [cell.text for cell in row.find_elements(By.TAG_NAME, "td")]


def test_the_headline_comes_first_on_the_page_as_in_the_terminal(report, page):
    stdout, _ = report
    headline = page.find_element(By.CSS_SELECTOR, "h1 + .headline")
    assert [p.text for p in headline.find_elements(By.TAG_NAME, "p")] == [
        line.strip() for line in stdout.splitlines()[1:3]
    ]
    assert headline.text.startswith("With these settings you win about ")


def test_the_files_beside_the_page_are_relative_links_that_open(report, page):
    stdout, path = report
    links = page.find_elements(By.CSS_SELECTOR, "a[href]")
    # The edited page, the plot, the e-mail, the balance graph and the table of the --runs runs.
    assert len(links) == 5
    for link in links:
        href = link.get_attribute("href")  # as the browser resolves it, beside the page
        written = link.get_dom_attribute("href")
        assert not re.match(r"^([a-z]+:|/)", written), written
        assert href == (path.parent / written).as_uri() and (path.parent / written).is_file()
        assert link.text in stdout and link.text.endswith(written)


# A phone held upright and a desktop screen; the phone's page lays out as wide as its screen.
SCREENS = {"phone": (390, 844, True), "desktop": (1366, 768, False)}


@pytest.fixture(params=SCREENS.values(), ids=SCREENS.keys())
def screen(request, report, browser):
    width, height, mobile = request.param
    metrics = {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile}
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
    browser.get_log("browser")  # what the page logs from its load on counts, and nothing before
    browser.get(report[1].as_uri())
    yield browser, width
    browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def test_the_page_fits_the_screen_and_logs_nothing(report, screen):
    stdout, _ = report
    browser, width = screen
    assert browser.execute_script("return window.innerWidth") == width
    # Nothing wider than the screen: a wide table or e-mail scrolls inside its own box.
    assert browser.execute_script("return document.documentElement.scrollWidth") <= width
    boxes = browser.find_elements(By.CSS_SELECTOR, ".scroll, pre")
    assert len(boxes) == 5  # four tables and the e-mail
    # The text keeps clear of the screen's edges.
    for element in browser.find_elements(By.CSS_SELECTOR, "h1, h2, p, .scroll, pre, img"):
        left, right = browser.execute_script(
            "const r = arguments[0].getBoundingClientRect(); return [r.left, r.right]", element
        )
        assert left >= 8 and right <= width - 8, element.text[:60]
    printed = stdout.rstrip().rsplit("\n", 1)[0]
    shown = browser.find_element(By.TAG_NAME, "body").text
    assert collections.Counter(FIGURE.findall(shown)) == collections.Counter(FIGURE.findall(printed))
    assert browser.get_log("browser") == []


def test_no_cell_breaks_over_lines_and_no_unit_stands_apart_from_its_figure(screen):
    browser, _ = screen
    # Each cell on one line: a column too narrow for its words would stack them one a line.
    heights = browser.execute_script(
        """return [...document.querySelectorAll('td, th')].map(
            c => [c.getBoundingClientRect().height, parseFloat(getComputedStyle(c).lineHeight), c.textContent])"""
    )
    for height, line, text in heights:
        assert height < 1.8 * line, text
    # A figure and its unit are held together, so "%" never starts a line of its own.
    text = browser.execute_script("return document.body.textContent")
    assert not re.search(r"\d[ \t\n](%|EUR)", text)
    assert re.search("\\d\u00a0%", text) and re.search("\\d\u00a0EUR", text)
