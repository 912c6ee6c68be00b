"""docs/odds.md's examples run as they are written: every `>>>` line of its Python blocks, and of
the README's, prints exactly what the page shows under it, so that the examples cannot drift from
the module."""

import doctest
import inspect
import re
from pathlib import Path

import belvane_odds
import pytest

ROOT = Path(__file__).parents[2]
PAGES = ("docs/odds.md", "README.md")


def examples_of(page):
    """The Python blocks of a page that hold examples, in the order a reader types them."""
    blocks = re.findall(r"^```python\n(.*?)^```", (ROOT / page).read_text(), re.S | re.M)
    return [block for block in blocks if ">>>" in block]


def session(page):
    """The page's examples as one interpreter session: a later block sees what an earlier one
    imported or named."""
    parser = doctest.DocTestParser()
    return [example for block in examples_of(page) for example in parser.get_examples(block)]


@pytest.mark.parametrize("page", [page for page in PAGES if examples_of(page)])
def test_every_example_prints_what_the_page_shows(page):
    test = doctest.DocTest(session(page), {}, page, page, 0, None)
    report = []
    # No option flags: the output is compared character for character, and an exception's line
    # whole, its message included.
    runner = doctest.DocTestRunner(optionflags=0)
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def test_the_examples_call_every_callable_of_the_module():
    called = set(re.findall(r"belvane_odds\.(\w+)\(", "".join(e.source for e in session("docs/odds.md"))))
    public = {
        name
        for name, value in vars(belvane_odds).items()
        if inspect.isbuiltin(value) and value.__module__ == "belvane_odds" and not name.startswith("_")
    }
    assert public and public <= called, public - called
