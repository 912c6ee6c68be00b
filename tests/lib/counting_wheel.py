"""A host wheel for comparing two runs on the same spins: it deals the given numbers round and
round and counts what it dealt."""

import itertools


class CountingWheel:
    def __init__(self, numbers):
        self._numbers = itertools.cycle(numbers)
        self.spins = 0

    def __call__(self):
        self.spins += 1
        return next(self._numbers)
