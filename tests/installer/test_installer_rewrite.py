"""Every rewrite goes through a temporary file beside the original: a failure part-way leaves
the original byte for byte as it was and nothing else behind; a success keeps its mode bits."""

import os
import stat

import pytest

ORIGINAL = b"<div mark>\r\nanchor\r\n</div>\r\nmore\r\nend\r\n"

# Each rewrite with arguments that succeed; `fragment` goes where the insertions put text.
CALLS = {
    "add_code_after_line": lambda m, path, fragment: m.add_code_after_line(path, fragment, "anchor"),
    "add_code_after_two_lines": lambda m, path, fragment: m.add_code_after_two_lines(path, fragment, "anchor"),
    "add_code_after_three_lines": lambda m, path, fragment: m.add_code_after_three_lines(path, fragment, "anchor"),
    "delete_blocks_from_html_file": lambda m, path, fragment: m.delete_blocks_from_html_file(path, ["mark"]),
    "delete_blocks_from_js_file": lambda m, path, fragment: m.delete_blocks_from_js_file(path, ["more"]),
}
INSERTIONS = [name for name in CALLS if name.startswith("add_")]


@pytest.fixture
def original(tmp_path):
    folder = tmp_path / "ui"
    folder.mkdir()
    path = folder / "index.html"
    path.write_bytes(ORIGINAL)
    return path


@pytest.mark.parametrize("form", INSERTIONS)
def test_a_fragment_that_cannot_be_encoded_leaves_the_original(installer, original, capsys, form):
    CALLS[form](installer, str(original), "\nBelvane \ud800\n")
    message = capsys.readouterr().out
    assert message.startswith("An error occurred: ") and "can't encode character '\\ud800'" in message
    assert original.read_bytes() == ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.parametrize("form", CALLS)
def test_a_failed_replace_leaves_the_original_and_no_temporary_file(installer, original, monkeypatch, capsys, form):
    def refuse(source, target):
        assert os.path.dirname(source) == os.path.dirname(target) == str(original.parent)
        raise PermissionError(13, "the file is in use", str(target))

    monkeypatch.setattr(os, "replace", refuse)
    if form in INSERTIONS:
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == f"An error occurred: [Errno 13] the file is in use: '{original}'\n"
    else:
        with pytest.raises(PermissionError, match="in use"):
            CALLS[form](installer, str(original), "NEW\n")
    assert original.read_bytes() == ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.skipif(os.name != "posix", reason="permission bits beyond read-only are POSIX's")
@pytest.mark.parametrize("mode", [0o644, 0o600, 0o664, 0o755])
@pytest.mark.parametrize("form", CALLS)
def test_a_rewrite_keeps_the_mode_bits_and_leaves_only_the_file(installer, original, form, mode):
    os.chmod(original, mode)
    CALLS[form](installer, str(original), "NEW\n")
    assert original.read_bytes() != ORIGINAL
    assert stat.S_IMODE(os.stat(original).st_mode) == mode
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.skipif(not hasattr(os, "symlink") or os.name != "posix", reason="needs symbolic links")
@pytest.mark.parametrize("form", CALLS)
def test_through_a_link_the_linked_file_is_rewritten(installer, original, tmp_path, form):
    link = tmp_path / "index.html"
    link.symlink_to(original)
    CALLS[form](installer, str(link), "NEW\n")
    assert link.is_symlink() and os.readlink(link) == str(original)
    assert original.read_bytes() != ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.parametrize("form", CALLS)
def test_a_file_with_a_name_of_the_longest_length_is_rewritten(installer, tmp_path, form):
    path = tmp_path / ("p" * 250 + ".html")
    path.write_bytes(ORIGINAL)
    CALLS[form](installer, str(path), "NEW\n")
    assert path.read_bytes() != ORIGINAL
    assert os.listdir(tmp_path) == [path.name]
