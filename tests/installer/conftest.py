"""Fixtures of the installer tests."""

import contextlib
import importlib.util
import io
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from installer_support import MODULE, built_module  # noqa: E402


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The module, loaded from a folder of its own: its import-time run finds no host files
    there, so it reports them missing and touches nothing."""
    folder = tmp_path_factory.mktemp("installer_module")
    copy = folder / built_module().name
    shutil.copy2(built_module(), copy)
    spec = importlib.util.spec_from_file_location(MODULE, copy)
    module = importlib.util.module_from_spec(spec)
    with contextlib.redirect_stdout(io.StringIO()):
        spec.loader.exec_module(module)
    return module


@pytest.fixture
def module_folder(tmp_path):
    """A folder holding a copy of the built module, for a fresh process to import."""
    folder = tmp_path / "module"
    folder.mkdir()
    shutil.copy2(built_module(), folder / built_module().name)
    return folder
