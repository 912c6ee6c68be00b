"""The type stubs installed with the modules, checked by mypy's stubtest against the built
modules; and every callable has a signature that inspect can read, without which stubtest
could not compare it at all."""

import contextlib
import importlib.util
import inspect
import io
import shutil
import subprocess
import sys
from pathlib import Path

import Belvane
import belvane_odds
import pytest
from processes import python_env

MODULES = ("Belvane", "Add_strategy_Belvane", "belvane_odds")
ROOT = Path(__file__).parents[2]
STUB_SOURCES = {"Belvane": "strategy", "Add_strategy_Belvane": "installer", "belvane_odds": "odds"}

INSTALLER_SIGNATURES = {
    "add_code_after_line": "(file_path, code_to_add, target_line)",
    "add_code_after_two_lines": "(file_path, code_to_add, target_line)",
    "add_code_after_three_lines": "(file_path, code_to_add, target_line)",
    "delete_blocks_from_html_file": "(file_path, start_markers)",
    "delete_blocks_from_js_file": "(file_path, start_markers)",
}


@pytest.fixture(scope="module")
def installer_folder(tmp_path_factory):
    """A folder holding a copy of the built installer and nothing else: importing it from
    there finds no host files to edit."""
    folder = tmp_path_factory.mktemp("runtime")
    origin = Path(importlib.util.find_spec("Add_strategy_Belvane").origin)
    shutil.copy2(origin, folder / origin.name)
    return folder


@pytest.fixture(scope="module")
def installer(installer_folder):
    (path,) = installer_folder.iterdir()
    spec = importlib.util.spec_from_file_location("Add_strategy_Belvane", path)
    module = importlib.util.module_from_spec(spec)
    with contextlib.redirect_stdout(io.StringIO()):
        spec.loader.exec_module(module)
    return module


def stubtest(cwd, installer_folder, mypy_path=None):
    env = python_env(installer_folder)
    env.pop("MYPYPATH", None)
    if mypy_path:
        env["MYPYPATH"] = str(mypy_path)
    return subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", *MODULES], cwd=cwd, env=env, capture_output=True, text=True, timeout=300
    )


@pytest.mark.slow
def test_the_installed_stubs_agree_with_the_modules(tmp_path, installer_folder):
    done = stubtest(tmp_path, installer_folder)
    assert done.returncode == 0, done.stdout + done.stderr


@pytest.mark.slow
def test_a_stub_that_disagrees_fails(tmp_path, installer_folder):
    # Each module's stub with one parameter renamed, put ahead of the installed ones.
    renamed = {"Belvane": "max_loss", "Add_strategy_Belvane": "start_markers", "belvane_odds": "trials"}
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for module, folder in STUB_SOURCES.items():
        text = (ROOT / folder / f"{module}.pyi").read_text()
        (stubs / f"{module}.pyi").write_text(text.replace(f"{renamed[module]}:", "renamed:", 1))
    done = stubtest(tmp_path, installer_folder, mypy_path=stubs)
    assert done.returncode == 1
    for module, name in renamed.items():
        assert f"error: {module}." in done.stdout and f'"{name}"' in done.stdout, done.stdout


def callables(module):
    return {
        name: value
        for name, value in vars(module).items()
        if inspect.isbuiltin(value) and value.__module__ == module.__name__
    }


def test_every_callable_has_a_signature(installer):
    for module in (Belvane, installer, belvane_odds):
        for fn in callables(module).values():
            inspect.signature(fn)  # ValueError without one
    assert {name: str(inspect.signature(fn)) for name, fn in callables(installer).items()} == INSTALLER_SIGNATURES
    # The signature does not show in the documentation texts.
    assert installer.add_code_after_line.__doc__ is None
    assert installer.delete_blocks_from_html_file.__doc__.startswith("\n    Removes all blocks")
