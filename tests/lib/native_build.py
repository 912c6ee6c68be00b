"""Builds one of the small extension modules that tests and benchmarks use beside the
project's own (a CMake folder of its own), with the interpreter that runs them, into build/.
The build is kept: a second call only rebuilds what changed."""

import glob
import importlib.util
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tool(name):
    found = shutil.which(name, path=os.pathsep.join([os.path.dirname(sys.executable), os.environ.get("PATH", "")]))
    if not found:
        raise RuntimeError(f"{name} is needed to build the helper modules")
    return found


def cached(folder):
    """The lines of the folder's CMake cache, none before its first configuration."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def build(source, name):
    """Builds the CMake project in `source` (relative to the project) and returns the folder that
    holds its module. Under the sanitized test run the module is sanitized too."""
    sanitized = bool(os.environ.get("BELVANE_SANITIZED"))
    folder = os.path.join(ROOT, "build", name + ("-sanitized" if sanitized else ""))
    option = f"BELVANE_SANITIZE:BOOL={'ON' if sanitized else 'OFF'}"
    if option not in cached(folder):
        configure = [
            tool("cmake"),
            "-S",
            os.path.join(ROOT, source),
            "-B",
            folder,
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-D{option}",
        ]
        if shutil.which("ninja", path=os.path.dirname(sys.executable)):
            configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={tool('ninja')}"]
        subprocess.run(configure, check=True, capture_output=True, text=True)
    result = subprocess.run([tool("cmake"), "--build", folder], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"building {name} failed:\n{result.stdout}\n{result.stderr}")
    return folder


def load(source, name):
    """Builds the CMake project in `source` and imports its module `name` from the build."""
    (path,) = glob.glob(os.path.join(build(source, name), name + ".*" + ("pyd" if os.name == "nt" else "so")))
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module
