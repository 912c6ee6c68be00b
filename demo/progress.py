"""Progress bars for the demo's long steps, on standard error and only on a terminal, so that
the printed report stays as it is."""

import sys

from tqdm import tqdm

from demo.observed import observing


def bar(total, description, unit):
    return tqdm(
        total=total,
        desc=f"  {description}",
        unit=f" {unit}",
        leave=False,
        disable=None,
        file=sys.stderr,
        dynamic_ncols=True,
        unit_scale=False,
    )


def counting(module, name, progress):
    """Tick `progress` at every call of the module global `name`."""
    return observing(module, name, lambda args, value: progress.update())
