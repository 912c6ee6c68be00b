"""Block removal: which lines a block takes with it, in the page and in the script."""

import pytest
from installer_support import platform_text

HTML = "delete_blocks_from_html_file"
JS = "delete_blocks_from_js_file"


@pytest.fixture
def source(tmp_path):
    def write(text, newline="\n"):
        path = tmp_path / "source.txt"
        path.write_bytes(text.replace("\n", newline).encode())
        return path

    return write


@pytest.mark.parametrize(
    "form, text, markers, kept",
    [
        pytest.param(
            HTML,
            '<p>intro</p>\n<div id="mark">\n  <div>inner</div>\n</div>\n<p>outro</p>\n',
            ["mark"],
            "<p>intro</p>\n<p>outro</p>\n",
            id="worked example",
        ),
        pytest.param(HTML, "a\nmark\nb\n", ["mark"], "a\nb\n", id="marker line opens nothing"),
        pytest.param(HTML, "a\n<div>mark</div>\nb\n", ["mark"], "a\nb\n", id="marker line closes what it opens"),
        pytest.param(HTML, "a\n<div mark>\n<div>\nb\n</div>\n", ["mark"], "a\n", id="never closed"),
        pytest.param(HTML, "<div mark>\n</div> tail\nb\n", ["mark"], "b\n", id="text after the closing tag"),
        pytest.param(HTML, "<div mark>\n</div >\n</div>\nb\n", ["mark"], "b\n", id="spaced closing tag"),
        pytest.param(HTML, "<div mark>\n<divider>\n</div>\n</div>\nb\n", ["mark"], "b\n", id="divider opens"),
        pytest.param(
            HTML,
            "<div mark>\n<div>\n<div mark>\n</div>\nb\n",
            ["mark"],
            "b\n",
            id="marker inside a block restarts the count",
        ),
        pytest.param(
            HTML,
            "<div one>\n</div>\nkeep\n<div two>\n</div>\nend",
            ["two", "one"],
            "keep\nend",
            id="any marker starts a block",
        ),
        pytest.param(HTML, "a\n<div>\nb\n", [""], "", id="empty marker"),
        pytest.param(HTML, "a\n<div>\nb", [], "a\n<div>\nb", id="no markers"),
        pytest.param(
            JS,
            "var a = 1;\nfunction mark() {\n    if (x) {\n    }\n}\nvar b = 2;\n",
            ["function mark"],
            "var a = 1;\nvar b = 2;\n",
            id="nested braces",
        ),
        pytest.param(
            JS,
            "function mark() {\n    s = '}';\n    t = 1;\n}\nlast\n",
            ["mark"],
            "    t = 1;\n}\nlast\n",
            id="brace in a string counts",
        ),
        pytest.param(JS, "mark(function () {\n});\nnext\n", ["mark"], "next\n", id="brace closing a call"),
        pytest.param(JS, "mark {\n}\nlast", ["mark"], "last", id="last line without a line end"),
        pytest.param(JS, "<div mark>\n</div>\nb\n", ["mark"], "</div>\nb\n", id="script counts braces only"),
    ],
)
def test_blocks_are_removed(installer, source, capsys, form, text, markers, kept):
    path = source(text)
    assert getattr(installer, form)(path, markers) is None
    assert path.read_bytes() == platform_text(kept)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("form", [HTML, JS])
@pytest.mark.parametrize("newline", ["\n", "\r\n", "\r"], ids=["LF", "CRLF", "CR"])
def test_the_file_is_rewritten_with_the_platform_line_ends(installer, source, form, newline):
    path = source("one\ntwo\nthree\n", newline)
    getattr(installer, form)(path, [])
    assert path.read_bytes() == platform_text("one\ntwo\nthree\n")


@pytest.mark.parametrize("form", [HTML, JS])
def test_a_marker_that_is_not_text_raises_before_anything_is_written(installer, source, form):
    path = source("<div>\n}\n")
    with pytest.raises(TypeError, match="requires string as left operand, not int"):
        getattr(installer, form)(path, [7])
    assert path.read_bytes() == b"<div>\n}\n"


@pytest.mark.parametrize("form", [HTML, JS])
def test_a_missing_file_raises_and_is_not_created(installer, tmp_path, form):
    with pytest.raises(FileNotFoundError):
        getattr(installer, form)(str(tmp_path / "index.html"), ["mark"])
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("form", [HTML, JS])
def test_arguments_go_by_position_or_by_name(installer, source, form):
    path = source("a\nmark\nb\n")
    getattr(installer, form)(start_markers=["mark"], file_path=str(path))
    assert path.read_bytes() == platform_text("a\nb\n")
    for args, kwargs in [((path,), {}), ((path, ["a"], ["b"]), {}), ((path,), {"markers": ["a"]}), ((), {})]:
        with pytest.raises(TypeError, match=form):
            getattr(installer, form)(*args, **kwargs)
    assert path.read_bytes() == platform_text("a\nb\n")


def test_documentation_texts(installer):
    assert installer.delete_blocks_from_html_file.__doc__ == (
        "\n"
        "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
        "    until the corresponding closing tag.\n"
        "    \n"
        "    :param file_path: Path to the HTML file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
        "    "
    )
    assert installer.delete_blocks_from_js_file.__doc__ == (
        "\n"
        "    Removes all blocks of code in a file starting with any marker in start_markers until the next"
        " closing brace.\n"
        "    \n"
        "    :param file_path: Path to the JavaScript file.\n"
        "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
        "    "
    )
