"""Fixtures of the installer tests."""

import shutil

import pytest
from installer_support import built_module, loaded_in


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The module, loaded from a folder of its own, where it finds no host files."""
    return loaded_in(tmp_path_factory.mktemp("installer_module"))


@pytest.fixture
def module_folder(tmp_path):
    """A folder holding a copy of the built module, for a fresh process to import."""
    folder = tmp_path / "module"
    folder.mkdir()
    shutil.copy2(built_module(), folder / built_module().name)
    return folder
