"""The installed sample page in headless Chromium: the Belvane option, its progression field
shown only while it is selected, and the other strategies' fields still working."""

from pathlib import Path

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from installer_support import import_in_fresh_process, with_host_files

ARTIFACTS = Path(__file__).resolve().parents[2] / "artifacts"
CONTAINERS = ("Morrow-container", "Quenfield-container", "Tarrant-container", "Belvane-progs-container")


@pytest.fixture
def installed_page(module_folder, browser):
    with_host_files(module_folder)
    import_in_fresh_process(module_folder)
    browser.get((module_folder / "index.html").as_uri())
    browser.get_log("browser")  # only what this page logs from here on counts
    return browser


def shown(driver):
    return [name for name in CONTAINERS if driver.find_element(By.ID, name).is_displayed()]


def test_belvane_progression_field_follows_the_strategy_choice(installed_page):
    driver = installed_page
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
    assert driver.execute_script("return collectFormData();")["Belvane_progs"] == "2,4,6"
    ARTIFACTS.mkdir(exist_ok=True)
    driver.save_screenshot(str(ARTIFACTS / "installer_belvane_selected.png"))

    for strategy, fields in [("Quenfield", ["Quenfield-container"]), ("Morrow", ["Morrow-container"]),
                             ("Halvorsk", []), ("Belvane", ["Belvane-progs-container"]),
                             ("Tarrant", ["Tarrant-container"])]:
        dropdown.select_by_value(strategy)
        assert shown(driver) == fields, strategy

    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == []


def test_the_progression_block_closes_inside_the_strategy_fields(installed_page):
    # The second copy of the host's closing line must end the Belvane container, so the
    # strategy fields that follow it keep their own place in the form.
    parents = installed_page.execute_script(
        "return arguments[0].map(id => document.getElementById(id).parentElement.className);", list(CONTAINERS))
    assert parents == ["field strategy-options"] * 4
