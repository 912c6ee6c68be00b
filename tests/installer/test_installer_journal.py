"""The journal of a file written in place says what it is for: the next install puts the page
back from it only where the page is what an interrupted write of that journal leaves, leaves a
page that the host has replaced since, and never restores from a journal that is not whole or
not this page's, nor through a link at the journal's name. The journals here are made by
installs killed outright at chosen moments of their in-place write."""

import errno
import hashlib
import json
import os
import signal

import pytest
from installer_support import (
    HOST_FILES,
    MODULE,
    SAMPLE,
    built_module,
    expected,
    host_files,
    import_in_fresh_process,
    platform_text,
    start_python,
    with_host_files,
)

pytestmark = pytest.mark.skipif(
    not hasattr(signal, "SIGKILL") or not hasattr(os, "link"),
    reason="needs a way to kill a process outright, and hard links",
)

ORIGINAL = {name: (SAMPLE / name).read_bytes() for name in HOST_FILES}
ONCE = {name: expected(name) for name in HOST_FILES}
TWICE = {name: expected(f"installed_twice/{name}") for name in HOST_FILES}
TITLE = b"<title>Roulette Control Panel</title>"
NEW_TITLE = b"<title>Roulette Control Panel 2</title>"

# An install that kills itself at `point` of its in-place write of the file `argv[1]`.
KILLED_INSTALL = f"""
import builtins, os, signal, sys
path, point = sys.argv[1], sys.argv[2]
real_open, real_unlink = builtins.open, os.unlink

def die():
    os.kill(os.getpid(), signal.SIGKILL)

class Torn:
    def __init__(self, file):
        self.file = file
    def write(self, data):
        self.file.write(data[: len(data) // 2])
        self.file.flush()
        os.fsync(self.file.fileno())
        die()

def fake_open(file, mode="r", *args, **kwargs):
    if str(file) == path and mode == "wb":
        if point == "journal named":
            die()
        opened = real_open(file, mode, *args, **kwargs)
        if point == "file emptied":
            die()
        return Torn(opened) if point == "file half written" else opened
    return real_open(file, mode, *args, **kwargs)

def fake_unlink(name):
    if point == "file written" and str(name).endswith(".journal"):
        die()
    real_unlink(name)

builtins.open, os.unlink = fake_open, fake_unlink
import {MODULE}
"""


def killed_install(module_folder, name, point):
    """Runs an install that is killed at `point` of the in-place write of `name`."""
    path = module_folder / name
    os.link(path, module_folder / f"link-{name}")
    install = start_python(module_folder, KILLED_INSTALL, str(path), point)
    install.communicate()
    assert install.returncode == -signal.SIGKILL
    os.unlink(module_folder / f"link-{name}")
    return module_folder / f".{name}.journal"


def left_clean(module_folder):
    return sorted(os.listdir(module_folder)) == sorted([built_module().name, *HOST_FILES])


# Where the install is killed, what the page then holds, and what the next install leaves in it.
KILLS = {
    "journal named": (ORIGINAL, ONCE),
    "file emptied": (b"", ONCE),
    "file half written": (ONCE["index.html"][: len(ONCE["index.html"]) // 2], ONCE),
    # The write was whole; only its journal was still there.
    "file written": (ONCE["index.html"], TWICE),
}


@pytest.mark.parametrize("point", KILLS)
def test_a_killed_in_place_write_is_undone_only_where_it_left_the_page_torn(module_folder, point):
    with_host_files(module_folder)
    journal = killed_install(module_folder, "index.html", point)
    left, after = KILLS[point]
    assert (module_folder / "index.html").read_bytes() == (left if isinstance(left, bytes) else left["index.html"])
    assert journal.exists()
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert (module_folder / "index.html").read_bytes() == after["index.html"]
    # Killed before it reached the script: that one is installed once, by the next install.
    assert (module_folder / "scripts.js").read_bytes() == ONCE["scripts.js"]
    assert left_clean(module_folder)


def test_a_put_back_that_is_killed_half_way_is_made_again_by_the_next_install(module_folder):
    with_host_files(module_folder)
    killed_install(module_folder, "index.html", "file half written")
    # The install after it puts the original back in place, and is killed half-way through that.
    install = start_python(module_folder, KILLED_INSTALL, str(module_folder / "index.html"), "file half written")
    install.communicate()
    assert install.returncode == -signal.SIGKILL
    assert (module_folder / "index.html").read_bytes() == ORIGINAL["index.html"][: len(ORIGINAL["index.html"]) // 2]
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == ONCE
    assert left_clean(module_folder)


def test_an_empty_page_the_host_put_there_since_is_its_own(module_folder):
    """Empty is what a kill right after the emptying leaves too; but a file of another inode is
    not the one the journal's write emptied."""
    with_host_files(module_folder)
    killed_install(module_folder, "index.html", "file emptied")
    (module_folder / "new.html").write_bytes(b"")
    os.replace(module_folder / "new.html", module_folder / "index.html")
    run = import_in_fresh_process(module_folder)
    assert [line.split("'")[0] for line in run.lines] == ["Target line "] * 2
    assert (module_folder / "index.html").read_bytes() == b""
    assert left_clean(module_folder)


def test_blocks_that_a_crash_left_unwritten_count_as_torn(module_folder):
    """A system that stops before the page's data reached the disk can leave blocks of zeros in
    it, the page's length already that of the new content."""
    with_host_files(module_folder)
    killed_install(module_folder, "index.html", "file written")
    page = bytearray(ONCE["index.html"])
    page[1024:2048] = bytes(1024)
    page[-100:] = bytes(100)
    with open(module_folder / "index.html", "r+b") as f:  # in place, as the write was
        f.write(page)
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == ONCE
    assert left_clean(module_folder)


def host_update(module_folder, how):
    """The host ships a new page: another title, as a new file or written over the old one."""
    new_page = ORIGINAL["index.html"].replace(TITLE, NEW_TITLE)
    if how == "written over":
        with open(module_folder / "index.html", "r+b") as f:
            f.write(new_page)
            f.truncate()
    else:
        (module_folder / "new.html").write_bytes(new_page)
        os.replace(module_folder / "new.html", module_folder / "index.html")


INSTALLED_NEW_PAGE = ONCE["index.html"].replace(TITLE, NEW_TITLE)


@pytest.mark.parametrize("how", ["a new file", "written over"])
@pytest.mark.parametrize("point", ["file emptied", "file half written"])
def test_a_page_the_host_replaced_after_a_kill_is_kept_and_the_stale_journal_goes(module_folder, point, how):
    with_host_files(module_folder)
    killed_install(module_folder, "index.html", point)
    host_update(module_folder, how)
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert (module_folder / "index.html").read_bytes() == INSTALLED_NEW_PAGE
    assert left_clean(module_folder)


def not_restored(journal, file, why):
    return (
        f"An error occurred: {str(journal)!r} {why}: nothing was put back from it into {str(file)!r}, "
        "and it was removed"
    )


NOT_WHOLE = "is not a whole journal"


def genuine(module_folder, name="index.html"):
    """The bytes of a journal that a killed install left for `name`; the folder is set up anew."""
    with_host_files(module_folder)
    journal = killed_install(module_folder, name, "file half written")
    kept = journal.read_bytes()
    journal.unlink()
    with_host_files(module_folder)
    return kept


def flipped(data, at=None):
    at = len(data) // 2 if at is None else at
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1 :]


def checksummed_again(body):
    return body + hashlib.sha256(body).hexdigest().encode() + b"\n"


def another_version(data):
    """A journal of a later layout: whole by its own checksum, but not one this installer wrote."""
    return checksummed_again(data[:-65].replace(b"journal 1\n", b"journal 2\n", 1))


def header_changed(change):
    """The header changed by `change`, the checksum made again: a journal that does not hold what
    its header says."""

    def changed(data):
        body = data[:-65]
        header_start = body.index(b"\n") + 1
        header_end = body.index(b"\n", header_start)
        header = json.loads(body[header_start:header_end])
        change(header, body)
        return checksummed_again(body[:header_start] + json.dumps(header).encode() + body[header_end:])

    return changed


def new_content_one_short(header, body):
    """The new content's length one short, with the digest of that much of it."""
    length = header["new"][0] - 1
    header["new"] = [length, hashlib.sha256(body[-header["new"][0] : -1]).hexdigest()]


def digest_changed(part):
    def change(header, body):
        header[part][1] = hashlib.sha256(b"something else").hexdigest()

    return header_changed(change)


# Each case as what it puts at the journal's name, given the folder, and why it is not used.
BAD_JOURNALS = {
    "empty": (lambda folder, journal: journal.write_bytes(b""), NOT_WHOLE),
    "truncated": (lambda folder, journal: journal.write_bytes(genuine(folder)[:-100]), NOT_WHOLE),
    "cut in the middle": (lambda folder, journal: journal.write_bytes(genuine(folder)[:3000]), NOT_WHOLE),
    "a byte changed": (lambda folder, journal: journal.write_bytes(flipped(genuine(folder))), NOT_WHOLE),
    "its checksum changed": (lambda folder, journal: journal.write_bytes(flipped(genuine(folder), -2)), NOT_WHOLE),
    "another version": (lambda folder, journal: journal.write_bytes(another_version(genuine(folder))), NOT_WHOLE),
    "the original's digest changed": (
        lambda folder, journal: journal.write_bytes(digest_changed("original")(genuine(folder))),
        NOT_WHOLE,
    ),
    "the new content's digest changed": (
        lambda folder, journal: journal.write_bytes(digest_changed("new")(genuine(folder))),
        NOT_WHOLE,
    ),
    "the new content's length one short": (
        lambda folder, journal: journal.write_bytes(header_changed(new_content_one_short)(genuine(folder))),
        NOT_WHOLE,
    ),
    "its last line end changed": (lambda folder, journal: journal.write_bytes(genuine(folder)[:-1] + b" "), NOT_WHOLE),
    "garbage": (lambda folder, journal: journal.write_bytes(bytes(range(256)) * 40), NOT_WHOLE),
    "a copy of the page": (lambda folder, journal: journal.write_bytes(ORIGINAL["index.html"]), NOT_WHOLE),
    "another page's journal": (
        lambda folder, journal: journal.write_bytes(genuine(folder, "scripts.js")),
        "is the journal of another file ('scripts.js')",
    ),
}


@pytest.mark.parametrize("case", BAD_JOURNALS)
def test_a_journal_that_is_not_this_page_s_whole_journal_is_reported_and_never_restored(module_folder, case):
    with_host_files(module_folder)
    journal = module_folder / ".index.html.journal"
    make, why = BAD_JOURNALS[case]
    make(module_folder, journal)
    host_update(module_folder, "written over")
    run = import_in_fresh_process(module_folder)
    assert run.lines == [not_restored(journal, module_folder / "index.html", why)]
    assert (module_folder / "index.html").read_bytes() == INSTALLED_NEW_PAGE
    assert (module_folder / "scripts.js").read_bytes() == ONCE["scripts.js"]
    assert left_clean(module_folder)


@pytest.mark.skipif(not hasattr(os, "symlink"), reason="needs symbolic links")
@pytest.mark.parametrize("points_to", ["a genuine journal", "a copy of the page", "nothing"])
def test_a_link_at_the_journal_s_name_is_never_followed(module_folder, tmp_path, points_to):
    with_host_files(module_folder)
    kept = {"a genuine journal": genuine(module_folder), "a copy of the page": ORIGINAL["index.html"]}.get(points_to)
    elsewhere = tmp_path / "elsewhere"
    if kept is not None:
        elsewhere.write_bytes(kept)
    journal = module_folder / ".index.html.journal"
    journal.symlink_to(elsewhere)
    (module_folder / "index.html").write_bytes(b"")  # as a kill would leave it
    run = import_in_fresh_process(module_folder)
    assert run.lines[0] == not_restored(
        journal, module_folder / "index.html", "is a symbolic link, which is never followed"
    )
    assert (module_folder / "index.html").read_bytes() == b""
    assert (elsewhere.read_bytes() if kept is not None else None) == kept
    assert left_clean(module_folder)


CALLS = {
    "add_code_after_line": lambda m, path: m.add_code_after_line(path, "NEW\n", "<title>"),
    "add_code_after_three_lines": lambda m, path: m.add_code_after_three_lines(path, "NEW\n", "<title>"),
    "delete_blocks_from_html_file": lambda m, path: m.delete_blocks_from_html_file(path, ["<title>"]),
    "delete_blocks_from_js_file": lambda m, path: m.delete_blocks_from_js_file(path, ["<title>"]),
}


@pytest.mark.parametrize("form", CALLS)
def test_every_rewrite_reports_a_journal_that_is_not_whole_and_works_on_the_page_as_it_is(
    installer, tmp_path, capsys, form
):
    plain = tmp_path / "plain"
    plain.mkdir()
    (plain / "index.html").write_bytes(ORIGINAL["index.html"])
    CALLS[form](installer, str(plain / "index.html"))
    capsys.readouterr()
    folder = tmp_path / "ui"
    folder.mkdir()
    page, journal = folder / "index.html", folder / ".index.html.journal"
    page.write_bytes(ORIGINAL["index.html"])
    journal.write_bytes(b"")
    CALLS[form](installer, str(page))
    assert capsys.readouterr().out == not_restored(journal, page, NOT_WHOLE) + "\n"
    assert page.read_bytes() == (plain / "index.html").read_bytes() != platform_text(ORIGINAL["index.html"].decode())
    assert os.listdir(folder) == ["index.html"]


def test_a_journal_of_the_file_that_appears_while_it_is_written_is_never_written_over(
    installer, tmp_path, monkeypatch, capsys
):
    """It keeps an original that this write has not read: the file is left for the next rewrite,
    which puts that original back first."""
    made = tmp_path / "made"
    made.mkdir()
    (made / "index.html").write_bytes(ORIGINAL["index.html"])
    os.link(made / "index.html", made / "other.html")
    real_open = open
    # A write in place that stops half-way and cannot put the original back leaves a journal.
    failures = [OSError(errno.ENOSPC, "No space left on device"), OSError(errno.EIO, "I/O error")]

    def cut_short(file, mode="r", *args, **kwargs):
        if mode == "wb" and str(file) == str(made / "index.html") and failures:
            failure = failures.pop(0)
            if failures:
                with real_open(file, mode, *args, **kwargs) as opened:
                    opened.write(b"torn")
            raise failure
        return real_open(file, mode, *args, **kwargs)

    with monkeypatch.context() as patch:
        patch.setattr(installer, "open", cut_short, raising=False)
        installer.add_code_after_line(str(made / "index.html"), "NEW\n", "<title>")
    capsys.readouterr()
    left = (made / ".index.html.journal").read_bytes()

    folder = tmp_path / "ui"
    folder.mkdir()
    page = folder / "index.html"
    page.write_bytes(ORIGINAL["index.html"])
    os.link(page, folder / "other.html")  # written in place

    def appears(file, mode="r", *args, **kwargs):
        if mode == "rb" and str(file) == str(page):
            (folder / ".index.html.journal").write_bytes(left)
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(installer, "open", appears, raising=False)
    installer.add_code_after_line(str(page), "NEW\n", "<title>")
    assert capsys.readouterr().out.startswith(f"An error occurred: {str(page)!r} is not written: its journal ")
    assert page.read_bytes() == ORIGINAL["index.html"]
    assert (folder / ".index.html.journal").read_bytes() == left
