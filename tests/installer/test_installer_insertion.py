"""Line-anchored insertion: the three forms, what they print, and how they read and write."""

import pytest
from installer_support import platform_text

FORMS = ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines")


@pytest.fixture
def page(tmp_path):
    def write(text, newline="\n"):
        path = tmp_path / "page.html"
        path.write_bytes(text.replace("\n", newline).encode())
        return path

    return write


def not_found(target):
    return f"Target line '{target}' not found in file. Code not added.\n"


@pytest.mark.parametrize(
    "form, text, code, target, result",
    [
        # the fragment takes the place of the matched line's line feed
        ("add_code_after_line", "one\nanchor\ntwo\n", "\nNEW\n", "anchor", "one\nanchor\nNEW\ntwo\n"),
        ("add_code_after_line", "anchor\nanchor\n", "\nNEW\n", "anchor", "anchor\nNEW\nanchor\n"),
        (
            "add_code_after_line",
            "  <p>an anchor here</p>\nx\n",
            "\nNEW\n",
            "anchor",
            "  <p>an anchor here</p>\nNEW\nx\n",
        ),
        ("add_code_after_line", "first\nsecond\n", "\nNEW\n", "", "first\nNEW\nsecond\n"),
        ("add_code_after_line", "one\nanchor", "\nNEW\n", "anchor", "one\nanchor\nNEW\n"),
        ("add_code_after_line", "one\nanchor\n", "\nNEW\n", "anchor", "one\nanchor\nNEW\n"),
        ("add_code_after_line", "anchor\nnext\n", "", "anchor", "anchornext\n"),
        ("add_code_after_line", "anchor\nnext\n", "NEW", "anchor", "anchorNEWnext\n"),
        # the line after the match goes ahead of the fragment and again in its own place
        ("add_code_after_two_lines", "anchor\nclose\nrest\n", "NEW\n", "anchor", "anchor\nclose\nNEW\nclose\nrest\n"),
        ("add_code_after_two_lines", "a\nanchor\n", "NEW\n", "anchor", "a\nanchor\nNEW\n"),
        ("add_code_after_two_lines", "a\nanchor", "NEW\n", "anchor", "a\nanchorNEW\n"),
        ("add_code_after_two_lines", "anchor\nanchor\nz\n", "NEW\n", "anchor", "anchor\nanchor\nNEW\nanchor\nz\n"),
        # the three lines after the match, or as many as there are
        ("add_code_after_three_lines", "anchor\n1\n2\n3\n4\n", "NEW\n", "anchor", "anchor\n1\n2\n3\nNEW\n1\n2\n3\n4\n"),
        ("add_code_after_three_lines", "anchor\n1\n2\n", "NEW\n", "anchor", "anchor\n1\n2\nNEW\n1\n2\n"),
        ("add_code_after_three_lines", "anchor\n1", "NEW\n", "anchor", "anchor\n1NEW\n1"),
        ("add_code_after_three_lines", "x\nanchor\n", "NEW\n", "anchor", "x\nanchor\nNEW\n"),
        (
            "add_code_after_three_lines",
            "anchor\nanchor\n1\n2\n",
            "NEW\n",
            "anchor",
            "anchor\nanchor\n1\n2\nNEW\nanchor\n1\n2\n",
        ),
    ],
    ids=lambda v: repr(v)[:24] if isinstance(v, str) else None,
)
def test_fragment_goes_after_the_first_matching_line(installer, page, capsys, form, text, code, target, result):
    path = page(text)
    assert getattr(installer, form)(path, code, target) is None
    assert path.read_bytes() == platform_text(result)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize(
    "text, target",
    [
        ("", "anchor"),
        ("Anchor\nANCHOR\n", "anchor"),
        ('<option value="Halvorsk">Halvorsk</option>\n', '<option value="Halvorsk">Halvorsk</option> '),
        ("no anchor\r\nhere", "anchor  "),
    ],
)
def test_missing_anchor_is_reported_and_the_file_left_alone(installer, page, capsys, form, text, target):
    path = page(text)
    before = path.read_bytes()
    getattr(installer, form)(str(path), "NEW\n", target)
    assert capsys.readouterr().out == not_found(target)
    assert path.read_bytes() == before


@pytest.mark.parametrize("form", FORMS)
def test_missing_file_is_reported_and_not_created(installer, tmp_path, capsys, form):
    path = tmp_path / "index.html"
    with pytest.raises(OSError) as python_error:
        open(path)
    getattr(installer, form)(str(path), "NEW\n", "anchor")
    assert capsys.readouterr().out == f"An error occurred: {python_error.value}\n"
    assert list(tmp_path.iterdir()) == []


LINE_END_CASES = {
    "add_code_after_line": ("\nNEW\n", "head\nanchor\nNEW\n1\n2\n3\ntail"),
    "add_code_after_two_lines": ("NEW\n", "head\nanchor\n1\nNEW\n1\n2\n3\ntail"),
    "add_code_after_three_lines": ("NEW\n", "head\nanchor\n1\n2\n3\nNEW\n1\n2\n3\ntail"),
}


@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"], ids=["LF", "CRLF", "CR"])
@pytest.mark.parametrize("form", FORMS)
def test_file_is_rewritten_with_the_platform_line_ends(installer, page, form, newline):
    path = page("head\nanchor\n1\n2\n3\ntail", newline)
    code, result = LINE_END_CASES[form]
    getattr(installer, form)(path, code, "anchor")
    assert path.read_bytes() == platform_text(result)


def test_a_later_call_goes_directly_after_the_anchor_ahead_of_the_earlier_copy(installer, page):
    path = page("anchor\nclose\nrest\n")
    installer.add_code_after_two_lines(path, "FIRST\n", "anchor")
    installer.add_code_after_two_lines(path, "SECOND\n", "anchor")
    assert path.read_bytes() == platform_text("anchor\nclose\nSECOND\nclose\nFIRST\nclose\nrest\n")


def test_an_undecodable_file_is_reported_and_left_alone(installer, tmp_path, capsys):
    path = tmp_path / "page.html"
    path.write_bytes(b"anchor\ncaf\x81\xff\n")
    try:
        with open(path) as file:
            file.readlines()
    except UnicodeDecodeError as error:
        python_error = error
    else:
        pytest.skip("the default text encoding decodes every byte")
    installer.add_code_after_line(path, "\nNEW\n", "anchor")
    assert capsys.readouterr().out == f"An error occurred: {python_error}\n"
    assert path.read_bytes() == b"anchor\ncaf\x81\xff\n"


@pytest.mark.parametrize(
    "code, target, error",
    [
        (7, "anchor", "write() argument must be str, not int"),
        ("NEW\n", 7, "'in <string>' requires string as left operand, not int"),
    ],
)
def test_arguments_of_the_wrong_type_are_ordinary_errors(installer, page, capsys, code, target, error):
    path = page("anchor\nnext\n")
    installer.add_code_after_two_lines(path, code, target)
    assert capsys.readouterr().out == f"An error occurred: {error}\n"
    assert path.read_bytes() == b"anchor\nnext\n"


def test_exceptions_outside_the_ordinary_class_pass_through(installer, page, monkeypatch, capsys):
    path = page("anchor\nnext\n")

    def interrupted(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(installer, "open", interrupted, raising=False)
    with pytest.raises(KeyboardInterrupt):
        installer.add_code_after_line(path, "NEW", "anchor")
    assert capsys.readouterr().out == ""
    assert path.read_bytes() == b"anchor\nnext\n"


@pytest.mark.parametrize("form", FORMS)
def test_arguments_go_by_position_or_by_name(installer, tmp_path, form):
    function = getattr(installer, form)
    calls = {
        "positional": lambda path: function(path, "NEW\n", "anchor"),
        "named": lambda path: function(target_line="anchor", code_to_add="NEW\n", file_path=path),
        "mixed": lambda path: function(path, target_line="anchor", code_to_add="NEW\n"),
    }
    written = set()
    for name, call in calls.items():
        path = tmp_path / name
        path.write_text("anchor\nnext\n")
        call(path)
        written.add(path.read_bytes())
    assert len(written) == 1 and b"NEW" in written.pop()


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("FILE", "NEW"), {}),
        (("FILE", "NEW", "anchor", "extra"), {}),
        (("FILE", "NEW"), {"target": "anchor"}),
        (("FILE", "NEW", "anchor"), {"file_path": "FILE"}),
        ((), {}),
    ],
)
def test_wrong_arguments_raise_a_type_error_naming_the_function(installer, page, form, args, kwargs):
    path = page("anchor\nnext\n")
    args = [str(path) if arg == "FILE" else arg for arg in args]
    kwargs = {key: str(path) if value == "FILE" else value for key, value in kwargs.items()}
    with pytest.raises(TypeError, match=form):
        getattr(installer, form)(*args, **kwargs)
    assert path.read_bytes() == b"anchor\nnext\n"
