"""Progress bars for the demo's long steps, on standard error and only on a terminal, so that
the printed report stays as it is."""
import contextlib
import sys

from tqdm import tqdm


def bar(total, description, unit):
    return tqdm(total=total, desc=f"  {description}", unit=f" {unit}", leave=False, disable=None,
                file=sys.stderr, dynamic_ncols=True, unit_scale=False)


@contextlib.contextmanager
def counting(module, name, progress):
    """Tick `progress` at every call of the module global `name`: the strategy module's
    callables look each other up among its globals at each use, so a wrapper put there is
    what they call."""
    own = getattr(module, name)

    def counted(*args, **kwargs):
        value = own(*args, **kwargs)
        progress.update()
        return value

    setattr(module, name, counted)
    try:
        yield
    finally:
        setattr(module, name, own)
