"""Calls of a strategy module's global watched on their way: the module's callables look each
other up among its globals at each use, so a wrapper put there for a while is what they call."""

import contextlib


@contextlib.contextmanager
def observing(module, name, observe):
    """While the block runs, each call of the module global `name` goes to the original and then
    observe(args, value) sees its positional arguments and its value; the original is put back
    after."""
    own = getattr(module, name)

    def observed(*args, **kwargs):
        value = own(*args, **kwargs)
        observe(args, value)
        return value

    setattr(module, name, observed)
    try:
        yield
    finally:
        setattr(module, name, own)
