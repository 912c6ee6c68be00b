"""docs/installer.md followed as written: its code runs in a fresh process, as a host would run
it, against copies of the sample host interface."""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from installer_support import (
    SAMPLE,
    built_module,
    expected,
    host_files,
    import_in_fresh_process,
    with_host_files,
)
from processes import python_env

ROOT = Path(__file__).parents[2]

DOC = ROOT / "docs" / "installer.md"
FILES = ("index.html", "scripts.js")


def code_of(section):
    """The Python code block of a section of the document."""
    text = DOC.read_text().split(f"\n## {section}\n", 1)[1].split("\n## ", 1)[0]
    (code,) = re.findall(r"```python\n(.*?)```", text, re.S)
    return code


def run(module_folder, code):
    done = subprocess.run(
        [sys.executable, "-c", code],
        cwd=module_folder.parent,
        env=python_env(module_folder),
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture
def module_folder(tmp_path):
    folder = tmp_path / "module"
    folder.mkdir()
    shutil.copy2(built_module(), folder / built_module().name)
    return with_host_files(folder)


@pytest.mark.parametrize("installations", [1, 2])
def test_the_removal_steps_give_back_the_page_and_the_script(module_folder, installations):
    for _ in range(installations):
        import_in_fresh_process(module_folder)
    assert (module_folder / "index.html").read_bytes() != (SAMPLE / "index.html").read_bytes()
    assert run(module_folder, code_of("Taking the strategy out again")) == ""
    for name in FILES:
        assert (module_folder / name).read_bytes() == (SAMPLE / name).read_bytes(), name


@pytest.mark.parametrize(
    "missing, problems",
    [
        (None, []),
        ("index.html", ["An error occurred: "] * 2),
        ("scripts.js", ["An error occurred: "] * 2),
    ],
)
def test_the_report_of_an_import_lists_its_failures(module_folder, missing, problems):
    if missing:
        (module_folder / missing).unlink()
    code = code_of("What importing it does") + "\nimport json\nprint(json.dumps(problems))\n"
    printed = json.loads(run(module_folder, code))
    assert [line[: len("An error occurred: ")] for line in printed] == problems


def documented_anchors():
    """(file, anchor) of each row of the table of insertions."""
    section = DOC.read_text().split("\n## What importing it does\n", 1)[1].split("\n## ", 1)[0]
    anchors = []
    for row in section.splitlines():
        if row.startswith("| `index.html`") or row.startswith("| `scripts.js`"):
            name, anchor = (cell.strip() for cell in row.strip("| ").split(" | ")[:2])
            indent = re.match(r"(\d+) spaces, then ", anchor)
            text = re.search(r"`(.*)`", anchor).group(1)
            anchors.append((name.strip("`"), " " * int(indent.group(1)) + text if indent else text))
    return anchors


@pytest.mark.parametrize("name, anchor", documented_anchors())
def test_each_documented_anchor_is_the_one_the_import_looks_for(module_folder, name, anchor):
    path = module_folder / name
    text = path.read_text()
    assert text.count(anchor) == 1
    path.write_text(text.replace(anchor, ""))
    run = import_in_fresh_process(module_folder)
    assert run.lines == [f"Target line '{anchor}' not found in file. Code not added."]


@pytest.mark.parametrize("frozen", [False, True], ids=["checkout", "frozen"])
def test_a_host_that_is_not_frozen_points_the_installer_at_its_own_folder(module_folder, tmp_path, frozen):
    host, unpacked = with_host_files(tmp_path / "host"), with_host_files(tmp_path / "unpacked")
    code = (f"import sys\nsys._MEIPASS = {str(unpacked)!r}\n" if frozen else "") + code_of("A host that is not frozen")
    code += (
        f"\ninstaller = install_belvane({str(host)!r})\nprint(installer.base_path, getattr(sys, '_MEIPASS', None))\n"
    )
    edited = unpacked if frozen else host
    assert run(module_folder, code) == f"{edited} {unpacked if frozen else None}\n"
    installed = {name: expected(name) for name in FILES}
    untouched = {name: (SAMPLE / name).read_bytes() for name in FILES}
    for folder in (module_folder, host, unpacked):
        assert host_files(folder) == (installed if folder == edited else untouched), folder
