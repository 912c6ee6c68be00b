"""A tiny host application, frozen by the bundling tests as a host's developer freezes theirs:
it imports its own host modules, installs the strategy into its unpacked page, loads the
strategy and the odds, and writes what it saw as JSON to the path given as its argument.
With --restore-pages it first puts its own pages back, as a one-folder host can."""

import importlib.util
import json
import os
import random
import shutil
import sys

import host_script
import Live_Graph  # noqa: F401
import Percentages  # noqa: F401
import Spinwright  # noqa: F401

HOST_MODULES = ("Spinwright", "Percentages", "Live_Graph")
PAGES = ("index.html", "scripts.js")
ESTIMATE = (1, 100, 5, 100, "host", True)  # Belvane_Percentage
ODDS = (1, 100, 5, 100)  # belvane_odds.exact_chance
# The back-ends that pynput and pyautogui choose at import, on Linux and on Windows.
BACK_ENDS = (
    "pynput.mouse._xorg",
    "pynput.keyboard._xorg",
    "pynput._util.xorg",
    "pynput.mouse._win32",
    "pynput.keyboard._win32",
    "pynput._util.win32",
    "pyautogui._pyautogui_x11",
    "pyautogui._pyautogui_win",
)


def figures():
    """The values that the frozen host and the same calls unfrozen must agree on."""
    import Belvane
    import belvane_odds

    wheel = random.Random(15)
    host_script.script("Percentages", spin_wheel=lambda: wheel.randint(0, 36))
    return {"estimate": Belvane.Belvane_Percentage(*ESTIMATE), "exact_chance": belvane_odds.exact_chance(*ODDS)}


def page(name):
    with open(os.path.join(sys._MEIPASS, name), "rb") as file:
        return file.read().decode()


def restore_pages():
    """For a one-folder host, whose unpacked files persist: keep the host's own pages at the
    first start and put them back before every later import of the installer."""
    for name in PAGES:
        path = os.path.join(sys._MEIPASS, name)
        own = path + ".host"
        if os.path.exists(own):
            shutil.copyfile(own, path)
        else:
            shutil.copyfile(path, own)


def main(report_path, restore=False):
    if restore:
        restore_pages()
    import Add_strategy_Belvane
    import Belvane

    report = {
        "frozen": bool(getattr(sys, "frozen", False)),
        "meipass": getattr(sys, "_MEIPASS", None),
        "base_path": Add_strategy_Belvane.base_path,
        "pages": {name: page(name) for name in PAGES},
        "globals": [name for name in vars(Belvane) if not name.startswith("__")],
        "host_modules": all(getattr(Belvane, name) is sys.modules[name] for name in HOST_MODULES),
        "back_ends": {name: importlib.util.find_spec(name) is not None for name in BACK_ENDS},
        **figures(),
    }
    with open(report_path, "w") as file:
        json.dump(report, file)


if __name__ == "__main__":
    main(sys.argv[1], restore="--restore-pages" in sys.argv[2:])
