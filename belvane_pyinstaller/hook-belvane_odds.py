# belvane_odds takes numbers.Real to tell the real numbers it accepts, makes its results with
# collections.namedtuple, and takes a live run's products with math.prod.
hiddenimports = ["collections", "math", "numbers"]
