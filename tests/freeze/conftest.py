"""The frozen hosts: the tiny host program of this folder, frozen once per test session by
PyInstaller in one-file and in one-folder mode."""

import os

import pytest
from freeze_support import NAME, freeze


@pytest.fixture(scope="session")
def frozen(tmp_path_factory):
    """Both builds: the one-folder build reuses the one-file build's analysis (same work folder),
    so the second costs seconds."""
    pytest.importorskip("PyInstaller", reason="PyInstaller is not installed")
    folder = tmp_path_factory.mktemp("freeze")
    freeze("--onefile", folder)
    freeze("--onedir", folder)
    suffix = ".exe" if os.name == "nt" else ""
    return {
        "onefile": folder / "onefile" / (NAME + suffix),
        "onedir": folder / "onedir" / NAME / (NAME + suffix),
    }
