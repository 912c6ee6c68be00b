"""Installing the strategy into a copy of the host's web-page interface: the installer edits the
pages under the frozen host's unpacked-files folder, so the copy stands in for that folder."""

import importlib
import os
import shutil
import sys

SAMPLE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "host_interface")
PAGES = ("index.html", "scripts.js")
BELVANE_OPTION = '<option value="Belvane">Belvane</option>'


def install_into_copy(folder, sample=SAMPLE):
    """Copy the sample interface into `folder`, run the installer on it and give the path of the
    edited page. The installer does its work when first imported, so this runs once per process."""
    if "Add_strategy_Belvane" in sys.modules:
        raise RuntimeError("the installer has already run in this process")
    os.makedirs(folder, exist_ok=True)
    for page in PAGES:
        shutil.copyfile(os.path.join(sample, page), os.path.join(folder, page))
    had = hasattr(sys, "_MEIPASS")
    previous = getattr(sys, "_MEIPASS", None)
    sys._MEIPASS = folder
    try:
        importlib.import_module("Add_strategy_Belvane")
    finally:
        if had:
            sys._MEIPASS = previous
        else:
            del sys._MEIPASS
    return os.path.join(folder, "index.html")


def offers_belvane(page):
    with open(page, encoding="utf-8") as f:
        return BELVANE_OPTION in f.read()
