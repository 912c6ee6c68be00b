# belvane_odds takes numbers.Real to tell the real numbers it accepts.
hiddenimports = ["numbers"]
