"""A European wheel: 37 pockets, 0 to 36, drawn from a seeded random source."""

import random

POCKETS = 37


class Wheel:
    def __init__(self, seed):
        self._rng = random.Random(seed)

    def spin(self):
        return self._rng.randrange(POCKETS)

    def spinner(self, block=4096):
        """A no-argument callable giving one spin per call, for the estimates' millions of
        spins: drawing in blocks and handing them out through a generator is about twice as
        fast as a call of `spin`."""

        def numbers(choices=self._rng.choices, pockets=range(POCKETS)):
            while True:
                yield from choices(pockets, k=block)

        return numbers().__next__
