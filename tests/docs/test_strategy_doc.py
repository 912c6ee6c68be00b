"""docs/strategy.md takes its examples from tests: every test it names exists."""
import re
from pathlib import Path

ROOT = Path(__file__).parents[2]


def test_every_example_names_a_test_that_exists():
    cited = re.findall(r"`(tests/[\w/]+\.py)::(\w+)`", (ROOT / "docs" / "strategy.md").read_text())
    assert len(cited) > 0
    missing = [f"{path}::{name}" for path, name in cited
               if not (ROOT / path).is_file() or f"def {name}(" not in (ROOT / path).read_text()]
    assert missing == []
