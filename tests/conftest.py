import os
import signal
import sys

import host_script
import pytest
from hypothesis import settings

# A memory limit for every test process, and sanitizer reports as failures of their tests.
pytest_plugins = ["process_guards"]

# A suite started in the background (a job of a non-interactive shell) inherits SIGINT ignored,
# and so would every child that a Ctrl-C test starts: give it back the interpreter's handler,
# which the children then start with too.
signal.signal(signal.SIGINT, signal.default_int_handler)

# The same examples on every run, and none kept between runs.
settings.register_profile("house", derandomize=True, database=None)
settings.load_profile("house")


def pytest_configure(config):
    """Child processes find the helpers and the fake host modules as the tests do: the folders
    of pyproject's pythonpath go ahead of what PYTHONPATH held."""
    folders = [str(folder) for folder in config.getini("pythonpath")]
    os.environ["PYTHONPATH"] = os.pathsep.join([*folders, *filter(None, [os.environ.get("PYTHONPATH")])])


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
