"""Progress bars for the demo's long steps, on standard error and only on a terminal, so that
the printed report stays as it is. The strategy module prints its wait lines on standard output
while a step runs; a terminal shows both streams on one screen, so while a bar stands on the
last line, the module's print goes through the bar: the bar is cleared, the line printed whole
and flushed, and the bar drawn again below it."""

import contextlib
import sys

from tqdm import tqdm

from demo.observed import observing


@contextlib.contextmanager
def bar(total, description, unit, module=None):
    """A bar for a step of `total` units; `module` is the strategy module when the step calls it,
    whose global `print` (looked up at each use) is routed past the bar while the step runs."""
    # What the demo printed so far stands above the bar, not after it on its line.
    sys.stdout.flush()
    progress = tqdm(
        total=total,
        desc=f"  {description}",
        unit=f" {unit}",
        leave=False,
        disable=None,
        file=sys.stderr,
        dynamic_ncols=True,
        unit_scale=False,
    )
    with progress, printing_past(module, progress) if module is not None else contextlib.nullcontext():
        yield progress


@contextlib.contextmanager
def printing_past(module, progress):
    def printed(*args, **kwargs):
        progress.clear()
        print(*args, **kwargs)
        sys.stdout.flush()
        progress.refresh()

    had = "print" in vars(module)
    own = vars(module).get("print")
    module.print = printed
    try:
        yield
    finally:
        if had:
            module.print = own
        else:
            del module.print


def counting(module, name, progress):
    """Tick `progress` at every call of the module global `name`."""
    return observing(module, name, lambda args, value: progress.update())
