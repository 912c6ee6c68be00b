"""The modules inside a frozen host: a host program frozen by PyInstaller with nothing but the
three modules named as hidden imports, started as the host is started, on the session's display."""

import os
import shutil

import pytest
from freeze_support import start, unfrozen
from installer_support import HOST_FILES, SAMPLE, expected

# Freezing the two hosts takes about 40 s, much more on a loaded machine.
pytestmark = [pytest.mark.freeze, pytest.mark.slow, pytest.mark.timeout(900)]

INSTALLED = {name: expected(name) for name in HOST_FILES}
INSTALLED_TWICE = {name: expected(f"installed_twice/{name}") for name in HOST_FILES}


def pages(report):
    return {name: text.encode() for name, text in report["pages"].items()}


def test_one_file_host_installs_into_a_fresh_copy_and_loads_the_modules(frozen, tmp_path):
    reference = unfrozen()
    for run in range(2):
        report = start(frozen["onefile"], tmp_path / f"report-{run}.json")
        assert report["frozen"] and report["meipass"]
        assert report["base_path"] == report["meipass"]
        assert not os.path.exists(report["meipass"]), "the unpacked files outlive the run"
        assert pages(report) == INSTALLED
        assert report["globals"] == reference["globals"]
        assert report["host_modules"]
        assert all(report["back_ends"].values()), report["back_ends"]
        assert report["estimate"] == reference["estimate"]
        assert report["exact_chance"] == reference["exact_chance"]


@pytest.fixture
def one_folder_host(frozen):
    """The one-folder host as shipped: its persistent folder holds the host's own pages."""
    contents = frozen["onedir"].parent / "_internal"
    for name in HOST_FILES:
        shutil.copyfile(SAMPLE / name, contents / name)
        (contents / f"{name}.host").unlink(missing_ok=True)
    return frozen["onedir"], contents


def on_disk(contents):
    return {name: (contents / name).read_bytes() for name in HOST_FILES}


def test_one_folder_host_installs_again_at_every_start(one_folder_host, tmp_path):
    executable, contents = one_folder_host
    first = start(executable, tmp_path / "first.json")
    assert first["meipass"] == str(contents)
    assert pages(first) == INSTALLED
    second = start(executable, tmp_path / "second.json")
    assert pages(second) == INSTALLED_TWICE
    assert on_disk(contents) == INSTALLED_TWICE


def test_one_folder_host_that_restores_its_pages_installs_once(one_folder_host, tmp_path):
    executable, contents = one_folder_host
    for run in range(2):
        report = start(executable, tmp_path / f"report-{run}.json", "--restore-pages")
        assert pages(report) == INSTALLED
    assert on_disk(contents) == INSTALLED
