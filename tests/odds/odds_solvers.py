"""Each solver of the exact odds by name, for the tests that hold them to each other: the walk
(state by state, any real numbers), the lattice solved stretch by stretch, and the lattice's
kernel. A solver that cannot follow a setting gives None."""

import belvane_odds

SOLVERS = ("kernel", "stretches", "walk")
RUNS = ("simulated", "live")

_TWINS = {
    "simulated": (belvane_odds.run_odds, belvane_odds._stretch_run_odds, belvane_odds._walk_run_odds),
    "live": (belvane_odds.live_odds, belvane_odds._stretch_live_odds, belvane_odds._walk_live_odds),
}


# The most states a call that tells the solvers apart may take: the walk keeps no more.
PROBE_STATES = 2_000_000


def _probing(kw):
    return {**kw, "max_states": PROBE_STATES}


def same(a, b):
    """The same figures, nan for nan."""
    return a is not None and b is not None and all(x == y or (x != x and y != y) for x, y in zip(a, b, strict=True))


def _or_none(call, *args, **kw):
    try:
        return call(*args, **kw)
    except ValueError:
        return None


def solve_by(run, solver, *args, **kw):
    """The odds of `run` ("simulated" or "live") as `solver` solves them, or None where it
    cannot follow the setting. Errors of the solver that runs propagate."""
    by = getattr(belvane_odds, "_run_odds_by" if run == "simulated" else "_live_odds_by", None)
    if by is not None:
        return by(solver, *args, **kw)
    public, stretches, walk = _TWINS[run]
    if solver == "walk":
        return walk(*args, **kw)
    # The twins hand a setting that the lattice cannot follow to the walk: told apart by the
    # walk's own figures and count of states, which the lattice's never repeat all at once.
    if solver == "stretches":
        on_lattice = stretches(*args, **kw)
        return None if same(on_lattice, _or_none(walk, *args, **_probing(kw))) else on_lattice
    # The public call takes the kernel where it can follow the run and costs less; its count
    # of states then differs from the stretches'.
    chosen = public(*args, **kw)
    on_lattice = _or_none(stretches, *args, **_probing(kw))
    if on_lattice is None or same(on_lattice, _or_none(walk, *args, **_probing(kw))):
        return None
    return chosen if chosen.states != on_lattice.states else None
