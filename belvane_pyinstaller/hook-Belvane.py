# What Belvane imports when it loads, in its own order. The host's modules Spinwright,
# Percentages and Live_Graph are the host's own: it bundles them with its own code.
from belvane_pyinstaller import package_modules

hiddenimports = [
    "time", "datetime", "os", "tkinter", "tkinter.messagebox", "imageio.v3", "pyautogui",
    "json", "pynput.mouse", "PIL", "PIL.Image", "PIL.ImageTk", "numpy", "re", "math", "random",
    "decimal", "collections", "threading",
]

# pynput and pyautogui choose their back-end for the platform when they are imported, and
# python-xlib its connection and extension modules on Linux: every back-end that the
# installed packages ship is bundled, Windows' and Linux' (and macOS') alike.
for package in ("pynput", "pyautogui", "Xlib"):
    hiddenimports += package_modules(package)
