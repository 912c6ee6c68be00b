"""The installed sample page and minimal host page in headless Chromium: the Belvane option, its
progression field shown only while it is selected, and the other strategies' fields still
working; and what goes wrong in a page that lacks one of the things the fragments rely on."""

from pathlib import Path

import pytest
from installer_support import MINIMAL, SAMPLE, import_in_fresh_process, with_host_files
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

pytest_plugins = ["browser"]

ARTIFACTS = Path(__file__).resolve().parents[2] / "artifacts"


# Each host page, with the fields that each of its strategies shows.
PAGES = {
    "sample": (
        SAMPLE,
        {
            "Morrow": ["Morrow-container"],
            "Quenfield": ["Quenfield-container"],
            "Halvorsk": [],
            "Tarrant": ["Tarrant-container"],
        },
    ),
    "minimal": (MINIMAL, {"Morrow": ["Morrow-container"], "Quenfield": ["Quenfield-container"], "Halvorsk": []}),
}


def install(module_folder, browser, source, edit=None):
    """The page installed in a fresh process and opened; `edit` changes the host's files first."""
    with_host_files(module_folder, source)
    if edit:
        for name, replacements in edit.items():
            path = module_folder / name
            text = path.read_text()
            for old, new in replacements:
                assert old in text, (name, old)
                text = text.replace(old, new)
            path.write_text(text)
    import_in_fresh_process(module_folder)
    browser.get_log("browser")  # what the page logs from its load on counts, and nothing before
    browser.get((module_folder / "index.html").as_uri())
    return browser


def shown(driver):
    return [
        element.get_attribute("id")
        for element in driver.find_elements(By.CSS_SELECTOR, "[id$='-container']")
        if element.is_displayed()
    ]


def severe(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


@pytest.fixture(params=sorted(PAGES))
def page(request, module_folder, browser):
    source, fields = PAGES[request.param]
    return install(module_folder, browser, source), fields


def test_belvane_progression_field_follows_the_strategy_choice(page):
    driver, fields = page
    dropdown = Select(driver.find_element(By.ID, "option_menu_strategy"))
    values = [option.get_attribute("value") for option in dropdown.options]
    assert values[values.index("Halvorsk") + 1] == "Belvane"
    assert [o.text for o in dropdown.options if o.get_attribute("value") == "Belvane"] == ["Belvane"]

    field = driver.find_element(By.ID, "Belvane_progs_input")
    assert shown(driver) == [] and not field.is_displayed()

    dropdown.select_by_value("Belvane")
    assert shown(driver) == ["Belvane-progs-container"] and field.is_displayed()
    assert field.get_attribute("placeholder") == "Enter progressions (e.g. 2,4,6)"
    field.send_keys("2,4,6")
    form = driver.find_element(By.TAG_NAME, "form")
    assert (
        driver.execute_script("return Object.fromEntries(new FormData(arguments[0]));", form)["Belvane_progs"]
        == "2,4,6"
    )
    ARTIFACTS.mkdir(exist_ok=True)
    driver.save_screenshot(str(ARTIFACTS / "installer_belvane_selected.png"))

    # The host's own fields still follow the choice, before and after the strategy's own.
    for strategy in [*fields, "Belvane", *reversed(fields)]:
        dropdown.select_by_value(strategy)
        assert shown(driver) == fields.get(strategy, ["Belvane-progs-container"]), strategy

    assert severe(driver) == []


def test_the_progression_block_closes_inside_the_strategy_fields(page):
    # The second copy of the host's closing line must end the Belvane container, so that it
    # stands beside the host's own containers and the fields that follow it keep their place.
    driver, fields = page
    containers = [*(name for names in fields.values() for name in names), "Belvane-progs-container"]
    parents = driver.execute_script(
        "return arguments[0].map(id => document.getElementById(id).parentElement);", containers
    )
    assert len(set(parents)) == 1


def test_a_choice_made_by_the_script_shows_the_field_once_it_sends_the_event(module_folder, browser):
    driver = install(module_folder, browser, MINIMAL)
    choose = "var d = document.getElementById('option_menu_strategy'); d.value = 'Belvane';"
    driver.execute_script(choose)
    assert shown(driver) == []
    driver.execute_script(choose + " d.dispatchEvent(new Event('change'));")
    assert shown(driver) == ["Belvane-progs-container"]


# What goes wrong in a page that lacks one of the things the installed fragments rely on: for
# each file, the replacements that make such a page out of the minimal one.
NO_DROPDOWN_ID = {
    "index.html": [("option_menu_strategy", "strategy_menu")],
    "scripts.js": [("option_menu_strategy", "strategy_menu")],
}
OWN_HIDING_CLASS = {"index.html": [("hidden", "off")], "scripts.js": [("'hidden'", "'off'")]}
INPUT_IN_A_ROW = {
    "index.html": [
        (
            '<div id="Quenfield-container" class="hidden">\n',
            '<div id="Quenfield-container" class="hidden">\n            <div class="input-row">\n',
        ),
        ('max="36">\n', 'max="36">\n            </div>\n'),
    ]
}
MORE_IN_THE_ELSE_BLOCK = {
    "scripts.js": [('QuenfieldInput.value = "";\n', 'QuenfieldInput.value = "";\n            QuenfieldInput.blur();\n')]
}


def test_a_page_without_the_dropdown_id_loses_the_field_and_the_host_toggles_after_the_call(module_folder, browser):
    driver = install(module_folder, browser, MINIMAL, NO_DROPDOWN_ID)
    assert any("Cannot read properties of null (reading 'addEventListener')" in line for line in severe(driver))
    dropdown = Select(driver.find_element(By.ID, "strategy_menu"))
    dropdown.select_by_value("Morrow")  # toggled before the inserted call: still works
    assert shown(driver) == ["Morrow-container"]
    for strategy in ("Quenfield", "Belvane"):  # the call failed, and the host's next one never ran
        dropdown.select_by_value(strategy)
        assert shown(driver) == [], strategy


def test_a_page_that_hides_with_another_class_always_shows_the_field(module_folder, browser):
    driver = install(module_folder, browser, MINIMAL, OWN_HIDING_CLASS)
    assert shown(driver) == ["Belvane-progs-container"]
    Select(driver.find_element(By.ID, "option_menu_strategy")).select_by_value("Quenfield")
    assert shown(driver) == ["Quenfield-container", "Belvane-progs-container"]


def test_a_field_wrapped_once_more_puts_the_block_inside_the_hidden_quenfield_fields(module_folder, browser):
    driver = install(module_folder, browser, MINIMAL, INPUT_IN_A_ROW)
    Select(driver.find_element(By.ID, "option_menu_strategy")).select_by_value("Belvane")
    assert not driver.find_element(By.ID, "Belvane_progs_input").is_displayed()
    parent = driver.execute_script("return document.getElementById('Belvane-progs-container').parentElement.id;")
    assert parent == "Quenfield-container"


def test_a_statement_after_the_script_anchor_leaves_the_script_unclosed(module_folder, browser):
    driver = install(module_folder, browser, MINIMAL, MORE_IN_THE_ELSE_BLOCK)
    assert any("Unexpected end of input" in line for line in severe(driver))
    Select(driver.find_element(By.ID, "option_menu_strategy")).select_by_value("Morrow")
    assert shown(driver) == []  # no toggle of the script runs at all
