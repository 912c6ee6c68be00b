"""What the installer tests share: the built module, the sample host interface, the files
expected after an installation, a fresh process that imports the module as the host does, and
a folder that takes no new file."""

import contextlib
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest
from processes import python_env

MODULE = "Add_strategy_Belvane"
TESTS = Path(__file__).resolve().parents[1]
SAMPLE = TESTS / "host_interface"
# The least that a host's page and script must hold for the installed strategy to work.
MINIMAL = TESTS.parent / "docs" / "minimal_host"
EXPECTED = TESTS / "installer" / "expected"
ATTRIBUTES = ("base_path", "file_path_html", "file_path_js", "code1", "code2", "code3", "code4")


def built_module(name: str = MODULE) -> Path:
    spec = importlib.util.find_spec(name)
    assert spec is not None and spec.origin, f"{name} is not built: ./run test builds it"
    return Path(spec.origin)


def built_strategy_module() -> Path:
    return built_module("Belvane")


def with_host_files(folder: Path, source: Path = SAMPLE) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(source / name, folder / name)
    return folder


def loaded_in(folder: Path):
    """The module loaded from a copy in `folder`: its import-time run finds no host files there,
    so it reports them missing and touches nothing."""
    copy = folder / built_module().name
    shutil.copy2(built_module(), copy)
    spec = importlib.util.spec_from_file_location(MODULE, copy)
    module = importlib.util.module_from_spec(spec)
    with contextlib.redirect_stdout(io.StringIO()):
        spec.loader.exec_module(module)
    return module


HOST_FILES = ("index.html", "scripts.js")


def host_files(folder: Path) -> dict:
    return {name: (folder / name).read_bytes() for name in HOST_FILES}


def platform_text(text: str) -> bytes:
    """What a text-mode write of `text` leaves on this platform."""
    return text.replace("\n", os.linesep).encode()


def expected(name: str) -> bytes:
    return platform_text((EXPECTED / name).read_text())


class Run:
    def __init__(self, stdout, report):
        self.stdout = stdout
        self.lines = stdout.splitlines()
        self.attributes = report["attributes"]
        self.loaded = report["loaded"]  # the project's modules in sys.modules after the import


def run_python(module_folder: Path, code: str) -> subprocess.CompletedProcess:
    """`code` run by a new interpreter that finds the module in `module_folder`."""
    return subprocess.run(
        [sys.executable, "-c", code],
        cwd=module_folder.parent,
        env=python_env(module_folder),
        capture_output=True,
        text=True,
        timeout=60,
    )


def start_python(module_folder: Path, code: str, *args: str) -> subprocess.Popen:
    return subprocess.Popen(
        [sys.executable, "-c", code, *args],
        cwd=module_folder.parent,
        env=python_env(module_folder),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


def import_in_fresh_process(module_folder: Path, meipass: Path | None = None, imports: int = 1) -> Run:
    """Imports the module in a new interpreter, with sys._MEIPASS set first when given, and
    returns what the run printed and the module's attributes."""
    report = module_folder.parent / "attributes.json"
    code = ["import json, sys", "before = set(sys.modules)"]
    if meipass is not None:
        code.append(f"sys._MEIPASS = {str(meipass)!r}")
    code += [f"import {MODULE}"] * imports
    code.append(f"m = sys.modules[{MODULE!r}]")
    code.append("loaded = sorted(n for n in set(sys.modules) - before if 'Belvane' in n)")
    code.append(f"attributes = {{k: getattr(m, k) for k in {ATTRIBUTES!r}}}")
    code.append(f"open({str(report)!r}, 'w').write(json.dumps(dict(attributes=attributes, loaded=loaded)))")
    done = run_python(module_folder, "\n".join(code))
    assert done.returncode == 0, done.stderr
    return Run(done.stdout, json.loads(report.read_text()))


@contextlib.contextmanager
def read_only_folder(folder: Path):
    """The folder refuses new files while its files stay writable."""
    if os.name != "posix":
        pytest.skip("a read-only folder still takes new files on Windows")
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        try:
            yield
        finally:
            os.chmod(folder, 0o755)
        return
    # Root writes into any folder whatever its mode; an immutable folder takes no new name even
    # from root, while the files in it stay writable.
    if shutil.which("chattr") is None or subprocess.run(["chattr", "+i", folder], capture_output=True).returncode:
        pytest.skip("the file system cannot make a folder immutable here")
    try:
        with pytest.raises(OSError):
            tempfile.mkstemp(dir=folder)
        yield
    finally:
        subprocess.run(["chattr", "-i", folder], check=True)
