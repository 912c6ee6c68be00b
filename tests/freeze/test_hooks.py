"""The PyInstaller hooks as installed: registered for PyInstaller, and each naming every module
that its module imports by name, but none of the host's."""

import importlib.metadata
import re
import runpy
import sys
import types
from pathlib import Path

import Belvane
import pytest
from freeze_support import ROOT, command

HOST_MODULES = {"Spinwright", "Percentages", "Live_Graph"}
SOURCES = {"Belvane": "strategy", "Add_strategy_Belvane": "installer", "belvane_odds": "odds"}


def hook_dirs():
    (entry,) = [
        e for e in importlib.metadata.entry_points(group="pyinstaller40") if e.value.startswith("belvane_pyinstaller:")
    ]
    assert entry.name == "hook-dirs"
    return [Path(folder) for folder in entry.load()()]


def hidden_imports(module):
    pytest.importorskip("PyInstaller", reason="PyInstaller is not installed")
    (hook,) = [path for path in (folder / f"hook-{module}.py" for folder in hook_dirs()) if path.exists()]
    return runpy.run_path(str(hook))["hiddenimports"]


def imported_by_source(module):
    """The modules that a module's C++ source imports by name: the modules of its import steps
    with the submodules that a step takes out of them, and the modules it imports itself."""
    names = set()
    for path in [*(ROOT / SOURCES[module]).rglob("*.[ch]pp"), *(ROOT / "common").glob("*.hpp")]:
        text = path.read_text()
        names.update(re.findall(r'(?:PyImport_Import\w*|optional_import)\("([\w.]+)"', text))
        steps = re.search(r"import_steps\[\] = \{(.*?)\n\};", text, re.S)
        table = steps.group(1) if steps else ""
        for step, taken in re.findall(r'^\s*\{"([\w.]+)", \S+, \{(.*)\}\},', table, re.M):
            names.add(step)
            # A name taken out of a module may be a submodule (tkinter.messagebox) or not.
            taken = [getattr(Belvane, name) for name in re.findall(r'"(\w+)"', taken)]
            names.update(value.__name__ for value in taken if isinstance(value, types.ModuleType))
    return names - set(sys.builtin_module_names)


def test_the_hooks_are_installed_with_the_modules():
    files = {str(f) for f in importlib.metadata.distribution("belvane").files}
    assert {f"belvane_pyinstaller/hook-{module}.py" for module in SOURCES} <= files
    assert all((folder / "hook-Belvane.py").exists() for folder in hook_dirs())


@pytest.mark.parametrize("module", SOURCES)
def test_a_hook_names_what_its_module_imports_and_nothing_of_the_host(module):
    hidden = set(hidden_imports(module))
    assert imported_by_source(module) - HOST_MODULES <= hidden
    assert not hidden & HOST_MODULES


def test_the_document_shows_the_command_that_the_test_runs():
    document = (ROOT / "docs" / "bundling.md").read_text()
    shown = " ".join(re.sub(r"\\\n\s*", " ", document).split())
    assert " ".join(command("--onefile")) in shown
    assert " ".join(command("--onedir")) in shown
