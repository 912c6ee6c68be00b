"""Each solver of the exact odds by name, for the tests that hold them to each other: the lattice's
convolutions and kernel, the lattice solved stretch by stretch, and the state-by-state walk (any
real numbers). A solver that cannot follow a setting gives None."""

import belvane_odds

SOLVERS = ("convolutions", "kernel", "stretches", "walk")


def same(a, b):
    """The same figures, nan for nan."""
    return a is not None and b is not None and all(x == y or (x != x and y != y) for x, y in zip(a, b, strict=True))


def solve_by(run, solver, *args, **kw):
    """The odds of `run` ("simulated" or "live") as `solver` solves them, or None where it
    cannot follow the setting. Errors of the solver propagate."""
    by = belvane_odds._run_odds_by if run == "simulated" else belvane_odds._live_odds_by
    return by(solver, *args, **kw)
