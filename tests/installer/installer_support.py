"""What the installer tests share: the built module, the sample host interface, the files
expected after an installation, and a fresh process that imports the module as the host does."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

MODULE = "Add_strategy_Belvane"
HERE = Path(__file__).parent
SAMPLE = HERE.parent / "host_interface"
EXPECTED = HERE / "expected"
ATTRIBUTES = ("base_path", "file_path_html", "file_path_js", "code1", "code2", "code3", "code4")


def built_module(name: str = MODULE) -> Path:
    spec = importlib.util.find_spec(name)
    assert spec is not None and spec.origin, f"{name} is not built: ./run test builds it"
    return Path(spec.origin)


def built_strategy_module() -> Path:
    return built_module("Belvane")


def with_host_files(folder: Path) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(SAMPLE / name, folder / name)
    return folder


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
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(module_folder), *filter(None, [env.get("PYTHONPATH")])])
    done = subprocess.run([sys.executable, "-c", "\n".join(code)], cwd=module_folder.parent, env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return Run(done.stdout, json.loads(report.read_text()))
