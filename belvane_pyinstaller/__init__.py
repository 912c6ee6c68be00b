"""PyInstaller hooks for the Belvane modules, found by PyInstaller through the `pyinstaller40`
entry point. PyInstaller cannot read what a compiled module imports, so each hook names it."""

import os
import pkgutil


def get_hook_dirs():
    return [os.path.dirname(__file__)]


def package_modules(package):
    """Every module and subpackage of an installed package, found from its files, or nothing
    when the package is not installed.

    PyInstaller's collect_submodules imports the package to walk it, and importing pynput or
    pyautogui on Linux needs an X display: a build without one would silently leave their
    back-ends out. Walking the files imports nothing."""
    from PyInstaller.utils.hooks import get_all_package_paths

    paths = get_all_package_paths(package)
    found = [package] if paths else []

    def walk(paths, prefix):
        for module in pkgutil.iter_modules(paths, prefix):
            if module.name.endswith(".__main__"):  # a package's script, not part of its import
                continue
            found.append(module.name)
            if module.ispkg:
                walk([os.path.join(module.module_finder.path, module.name.rpartition(".")[2])],
                     module.name + ".")

    walk(paths, package + ".")
    return found
