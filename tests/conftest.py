import os
import sys

import pytest

FAKES = os.path.join(os.path.dirname(__file__), "fakes")
sys.path.insert(0, FAKES)

import host_script  # noqa: E402


@pytest.fixture(autouse=True)
def host():
    """The fake host's journal and script, fresh for every test."""
    host_script.reset()
    yield host_script
    host_script.reset()
