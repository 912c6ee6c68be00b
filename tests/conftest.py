import os
import shutil
import signal
import sys

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# A suite started in the background (a job of a non-interactive shell) inherits SIGINT ignored,
# and so would every child that a Ctrl-C test starts: give it back the interpreter's handler,
# which the children then start with too.
signal.signal(signal.SIGINT, signal.default_int_handler)

FAKES = os.path.join(os.path.dirname(__file__), "fakes")
sys.path.insert(0, FAKES)
# Plain-Python references of the module's rules, which tests of every part hold it against.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "references"))

import host_script  # noqa: E402

# Modules whose namespaces tests change: the strategy module and the fake host modules.
SHARED_MODULES = ("Belvane", "Spinwright", "Percentages", "Live_Graph")


@pytest.fixture(autouse=True)
def host():
    """The fake host's journal and script, fresh for every test."""
    host_script.reset()
    yield host_script
    host_script.reset()


@pytest.fixture(autouse=True)
def namespaces_restored():
    """Every test leaves the shared modules' namespaces as it found them, their order
    included: a global deleted and set again lands at the end of its dict."""
    saved = {name: list(vars(sys.modules[name]).items()) for name in SHARED_MODULES if name in sys.modules}
    yield
    for name, items in saved.items():
        namespace = vars(sys.modules[name])
        now = list(namespace.items())
        if len(now) != len(items) or any(k is not k0 or v is not v0 for (k, v), (k0, v0) in zip(now, items)):
            namespace.clear()
            namespace.update(items)


@pytest.fixture(scope="module")
def browser():
    """Headless Chromium driven by Debian's chromedriver, for pages the project writes."""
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
