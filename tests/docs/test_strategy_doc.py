"""docs/strategy.md and docs/installer.md take their examples from tests: every test they name
exists."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[2]


@pytest.mark.parametrize("doc", ["strategy.md", "installer.md"])
def test_every_example_names_a_test_that_exists(doc):
    cited = re.findall(r"`(tests/[\w/]+\.py)::(\w+)`", (ROOT / "docs" / doc).read_text())
    assert len(cited) > 0
    missing = [
        f"{path}::{name}"
        for path, name in cited
        if not (ROOT / path).is_file() or f"def {name}(" not in (ROOT / path).read_text()
    ]
    assert missing == []
