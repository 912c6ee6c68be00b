"""The `browser` fixture, a plugin of the tests that drive a real browser (pytest_plugins =
["browser"]): no other test imports selenium."""

import os
import shutil

import pytest


@pytest.fixture(scope="module")
def browser():
    """Headless Chromium driven by Debian's chromedriver, for pages the project writes."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    chromium, chromedriver = shutil.which("chromium"), shutil.which("chromedriver")
    if not (chromium and chromedriver):
        # ./run test installs both with apt-get; only a machine without Debian's packages gets here.
        if shutil.which("apt-get"):
            pytest.fail("chromium and chromium-driver are missing: ./run test installs them with apt-get")
        pytest.skip("no Chromium here and no apt-get to install Debian's chromium and chromium-driver")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1100,900"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is no part of a sanitized build: it does not get the sanitizer runtime.
    env = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver, env=env), options=options)
    yield driver
    driver.quit()
