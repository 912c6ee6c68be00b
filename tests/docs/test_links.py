"""The pages link as they say: every relative link of the README and of docs/ points to a file
of the repository, and every '#anchor' to a heading of the page it names, made into an anchor as
GitHub makes it; and every page and picture of docs/ can be reached from the README."""

import re
from pathlib import Path
from urllib.parse import unquote

import pytest

ROOT = Path(__file__).parents[2]
DOCS = ROOT / "docs"
PAGES = [ROOT / "README.md", *sorted(DOCS.glob("*.md"))]


def without_code_blocks(page):
    """The page without its fenced blocks: a shell comment there is no heading, a bracket no link."""
    return re.sub(r"^```.*?^```", "", page.read_text(), flags=re.S | re.M)


def anchor(heading):
    """GitHub's anchor of a heading: its text as shown (no code marks, a link's text), lower-cased,
    without punctuation but '-' and '_', each space a '-'."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).replace("`", "").lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(page):
    """Every anchor of a page's headings; a heading that repeats an earlier one gets -1, -2..."""
    seen, found = {}, set()
    for heading in re.findall(r"^#{1,6} +(.+?) *#* *$", without_code_blocks(page), re.M):
        base = anchor(heading)
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def links(page):
    """The targets of the page's links and pictures that are not addresses of the web."""
    # A code span's brackets are no link (`prog[0](x)`); a link's text may be one.
    text = re.sub(r"`[^`\n]*`", "", without_code_blocks(page))
    targets = re.findall(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", text)
    return [t for t in targets if not re.match(r"[a-z][a-z0-9+.-]*:", t, re.I)]


def resolve(page, target):
    path, _, fragment = target.partition("#")
    return (page.parent / unquote(path)).resolve() if path else page, fragment


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_every_link_points_to_a_file_and_a_heading_of_it(page):
    broken = []
    for target in links(page):
        path, fragment = resolve(page, target)
        if not path.exists() or not path.is_relative_to(ROOT):
            broken.append(f"{target}: no such file")
        elif fragment and (path.suffix != ".md" or fragment not in anchors(path)):
            broken.append(f"{target}: no heading #{fragment}")
    assert broken == []


@pytest.mark.parametrize(
    "heading, expected",
    [
        ("The house of odds/", "the-house-of-odds"),
        ("`find_bet_amount`: the simulated run's stake", "find_bet_amount-the-simulated-runs-stake"),
        ("5. More live runs (`--runs`)", "5-more-live-runs---runs"),
        ("Too large to solve: `TooLarge` and `max_states`", "too-large-to-solve-toolarge-and-max_states"),
        ("Où l'on va", "où-lon-va"),
    ],
)
def test_anchors_are_made_as_github_makes_them(heading, expected):
    assert anchor(heading) == expected


def test_a_repeated_heading_gets_its_number(tmp_path):
    page = tmp_path / "page.md"
    page.write_text("# Odds\n\n## Odds\n\n```\n# Odds\n```\n\n### Odds!\n")
    assert anchors(page) == {"odds", "odds-1", "odds-2"}


def test_every_page_and_picture_of_docs_is_reached_from_the_readme():
    readme = ROOT / "README.md"
    reached, todo = {readme}, [readme]
    while todo:
        page = todo.pop()
        for target in links(page):
            path, _ = resolve(page, target)
            if path.exists() and path not in reached:
                reached.add(path)
                if path.suffix == ".md":
                    todo.append(path)
    pages = set(DOCS.glob("*.md")) | set(DOCS.glob("*.png"))
    assert {p.name for p in pages - reached} == set()
    # The front door links each page itself, not only through another.
    direct = {resolve(readme, t)[0] for t in links(readme)}
    assert {p.name for p in set(DOCS.glob("*.md")) - direct} == set()
