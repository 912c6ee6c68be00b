"""Every rewrite puts the new content in place whole, and keeps what writing the file in place
keeps: its mode, its owner and group, its other hard links and its extended attributes. Where a
copy beside the file cannot keep them or cannot be made, the file is written in place, and its
original content written back if that write fails."""

import contextlib
import errno
import os
import stat
import tempfile

import pytest
from installer_support import read_only_folder

ORIGINAL = b"<div mark>\r\nanchor\r\n</div>\r\nmore\r\nend\r\n"
POSIX = os.name == "posix"
ROOT = POSIX and os.geteuid() == 0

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


def rewritten(installer, tmp_path, form):
    """What the call leaves in a plain file of its own."""
    plain = tmp_path / "plain" / "index.html"
    plain.parent.mkdir()
    plain.write_bytes(ORIGINAL)
    CALLS[form](installer, str(plain), "NEW\n")
    assert plain.read_bytes() != ORIGINAL
    return plain.read_bytes()


def xattrs_supported(path):
    try:
        os.setxattr(path, "user.probe", b"")
        os.removexattr(path, "user.probe")
    except (AttributeError, OSError):
        return False
    return True


# Each case sets up the file and yields a check of what must be kept. The `in place` cases
# check that the file itself was written (its inode stays), since no copy could keep all.
def needs_root():
    if not ROOT:
        pytest.skip("only root can give a file to another user")


@contextlib.contextmanager
def owned_by_another_user(path, monkeypatch):
    needs_root()
    os.chown(path, 1000, 1000)
    yield lambda: (os.stat(path).st_uid, os.stat(path).st_gid) == (1000, 1000)


@contextlib.contextmanager
def owner_that_cannot_be_given(path, monkeypatch):
    needs_root()
    os.chown(path, 1000, 1000)

    def refuse(*args):
        raise PermissionError(errno.EPERM, "Operation not permitted")

    monkeypatch.setattr(os, "chown", refuse)
    yield lambda: (os.stat(path).st_uid, os.stat(path).st_gid) == (1000, 1000)


@contextlib.contextmanager
def second_hard_link(path, monkeypatch):
    if not hasattr(os, "link"):
        pytest.skip("no hard links")
    other = path.with_name("other.html")
    os.link(path, other)
    yield lambda: other.read_bytes() == path.read_bytes() and os.path.samefile(other, path)


@contextlib.contextmanager
def extended_attribute(path, monkeypatch):
    if not xattrs_supported(path):
        pytest.skip("no extended attributes on this file system")
    os.setxattr(path, "user.belvane", b"kept")
    names = sorted(os.listxattr(path))
    yield lambda: sorted(os.listxattr(path)) == names and os.getxattr(path, "user.belvane") == b"kept"


@contextlib.contextmanager
def attribute_that_cannot_be_copied(path, monkeypatch):
    if not xattrs_supported(path):
        pytest.skip("no extended attributes on this file system")
    os.setxattr(path, "user.belvane", b"kept")

    def refuse(*args, **kwargs):
        raise PermissionError(errno.EPERM, "Operation not permitted")

    monkeypatch.setattr(os, "setxattr", refuse)
    yield lambda: os.getxattr(path, "user.belvane") == b"kept"


@contextlib.contextmanager
def replace_refused(path, monkeypatch):
    """As Windows refuses to replace a file that another program holds open."""
    real_replace = os.replace

    def refuse(source, target):
        assert os.path.dirname(source) == os.path.dirname(target) == str(path.parent)
        if str(target) == str(path):
            raise PermissionError(13, "the file is in use", str(target))
        real_replace(source, target)

    monkeypatch.setattr(os, "replace", refuse)
    yield lambda: True


KEPT = {
    owned_by_another_user: False,
    second_hard_link: True,
    extended_attribute: False,
    owner_that_cannot_be_given: True,
    attribute_that_cannot_be_copied: True,
    replace_refused: True,
}


@pytest.mark.parametrize("case", KEPT, ids=lambda case: case.__name__)
@pytest.mark.parametrize("form", CALLS)
def test_a_rewrite_keeps_what_an_in_place_write_keeps(installer, original, tmp_path, monkeypatch, capsys, form, case):
    expected = rewritten(installer, tmp_path, form)
    in_place = KEPT[case]
    inode = os.stat(original).st_ino
    with case(original, monkeypatch) as kept:
        names = sorted(os.listdir(original.parent))
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == ""
        assert original.read_bytes() == expected
        assert kept()
        if in_place:
            assert os.stat(original).st_ino == inode
        assert sorted(os.listdir(original.parent)) == names


def not_written(path, refusal):
    return (
        f"{str(path)!r} is not written: it has to be written in place here, and no journal of its "
        f"original can be written beside it ({refusal})"
    )


# What a folder that takes no new file, or a name too long for its journal's, refuses.
NO_JOURNAL = {
    "read-only folder": lambda path: read_only_folder(path.parent),
    "name too long for the journal": lambda path: contextlib.nullcontext(),
}


@pytest.mark.parametrize("case", NO_JOURNAL)
@pytest.mark.parametrize("form", CALLS)
def test_a_file_that_would_be_written_in_place_without_a_journal_is_not_written(
    installer, original, tmp_path, capsys, form, case
):
    """Written in place without its original on the disk, a file killed half-way would be lost."""
    if case == "name too long for the journal":
        path = original.with_name("p" * 245 + ".html")  # the journal's name is 9 longer
        os.rename(original, path)
        os.link(path, path.with_name("other.html"))  # so that no copy replaces it
    else:
        path = original
    names = sorted(os.listdir(path.parent))
    with NO_JOURNAL[case](path):
        try:
            CALLS[form](installer, str(path), "NEW\n")
            printed = capsys.readouterr().out
        except OSError as raised:
            assert form not in INSERTIONS
            printed = f"An error occurred: {raised}\n"
        assert path.read_bytes() == ORIGINAL
    refusal = printed.split("beside it (", 1)[-1].rstrip(")\n")
    assert printed == f"An error occurred: {not_written(path, refusal)}\n"
    assert refusal.startswith("[Errno ")
    assert sorted(os.listdir(path.parent)) == names


class FailingFile:
    """A file whose write stops half-way with `failure`."""

    def __init__(self, file, failure):
        self.file, self.failure = file, failure

    def write(self, data):
        self.file.write(data[: len(data) // 2])
        raise self.failure

    def close(self):
        self.file.close()


def fail_writes(monkeypatch, installer, path, *failures):
    """The module's open, with each opening of `path` for writing failing in turn: "half" stops
    the write half-way with the failure, an exception alone is raised by the opening itself."""
    failures = list(failures)
    real_open = open

    def fake_open(file, mode="r", *args, **kwargs):
        if mode == "wb" and str(file) == str(path) and failures:
            failure = failures.pop(0)
            if not isinstance(failure, tuple):
                raise failure
            return FailingFile(real_open(file, mode, *args, **kwargs), failure[1])
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(installer, "open", fake_open, raising=False)


NO_SPACE = OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
BROKEN = OSError(errno.EIO, os.strerror(errno.EIO))


@pytest.mark.parametrize(
    "failures, left, error",
    [
        # the original content goes back and the write's failure is reported
        ([("half", NO_SPACE)], ORIGINAL, str(NO_SPACE)),
        ([("half", KeyboardInterrupt())], ORIGINAL, KeyboardInterrupt),
        # and when it cannot go back either, both failures are
        ([("half", NO_SPACE), BROKEN], None, f"{NO_SPACE}; the original content could not be written back: {BROKEN}"),
        # a Ctrl-C while the original goes back is not taken for a failure of the write-back
        ([("half", NO_SPACE), KeyboardInterrupt()], None, KeyboardInterrupt),
        # an opening refused before it emptied the file leaves it as it was, nothing to put back
        ([PermissionError(errno.EACCES, "refused"), BROKEN], ORIGINAL, "[Errno 13] refused"),
    ],
    ids=["no space", "ctrl-c", "no way back", "ctrl-c on the way back", "opening refused"],
)
@pytest.mark.parametrize("form", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_failed_in_place_write_puts_the_original_back(
    installer, original, tmp_path, monkeypatch, capsys, form, failures, left, error
):
    os.link(original, original.with_name("other.html"))  # so the file is written in place
    fail_writes(monkeypatch, installer, original, *failures)
    if error is KeyboardInterrupt:
        with pytest.raises(KeyboardInterrupt):
            CALLS[form](installer, str(original), "NEW\n")
    elif form in INSERTIONS:
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == f"An error occurred: {error}\n"
    else:
        with pytest.raises(OSError) as raised:
            CALLS[form](installer, str(original), "NEW\n")
        assert str(raised.value) == error
    if left is not None:
        assert original.read_bytes() == left
        assert sorted(os.listdir(original.parent)) == ["index.html", "other.html"]
        return
    # The original waits in its journal, and the next rewrite of the file starts from it.
    assert sorted(os.listdir(original.parent)) == [".index.html.journal", "index.html", "other.html"]
    monkeypatch.undo()
    CALLS[form](installer, str(original), "NEW\n")
    assert original.read_bytes() == rewritten(installer, tmp_path, form)
    assert sorted(os.listdir(original.parent)) == ["index.html", "other.html"]


REFUSED = PermissionError(errno.EACCES, os.strerror(errno.EACCES))


@pytest.mark.parametrize(
    "failures, in_place",
    [
        ([NO_SPACE], False),
        ([BROKEN], False),
        ([REFUSED], True),
        ([OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))], True),
        # the staged copy refused, then the journal's copy fails or is refused too
        ([REFUSED, NO_SPACE], False),
        ([REFUSED, REFUSED], False),
    ],
    ids=["no space", "i/o error", "refused", "not supported", "journal: no space", "journal: refused"],
)
@pytest.mark.parametrize("form", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_copy_that_fails_to_be_written_leaves_the_file_and_a_refused_one_writes_it_in_place(
    installer, original, tmp_path, monkeypatch, capsys, form, failures, in_place
):
    """The copies are opened on their descriptors: the staged copy first, then, for a file
    written in place, its journal's."""
    expected = rewritten(installer, tmp_path, form)
    real_open = open
    failing = list(failures)

    def fake_open(file, mode="r", *args, **kwargs):
        if isinstance(file, int) and failing:
            return FailingFile(real_open(file, mode, *args, **kwargs), failing.pop(0))
        return real_open(file, mode, *args, **kwargs)

    monkeypatch.setattr(installer, "open", fake_open, raising=False)
    failure = failures[-1]
    if failures == [REFUSED, REFUSED]:
        message = not_written(original, failure)
    else:
        message = str(failure)
    if in_place:
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == ""
        assert original.read_bytes() == expected
    elif form in INSERTIONS:
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == f"An error occurred: {message}\n"
        assert original.read_bytes() == ORIGINAL
    else:
        with pytest.raises(OSError) as raised:
            CALLS[form](installer, str(original), "NEW\n")
        assert str(raised.value) == message
        assert failure in (raised.value, raised.value.__cause__)
        assert original.read_bytes() == ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.parametrize("in_place", [False, True], ids=["replaced", "in place"])
@pytest.mark.parametrize("form", INSERTIONS)
def test_a_fragment_that_cannot_be_encoded_leaves_the_original(installer, original, capsys, form, in_place):
    names = ["index.html"]
    if in_place:
        os.link(original, original.with_name("other.html"))
        names.append("other.html")
    CALLS[form](installer, str(original), "\nBelvane \ud800\n")
    message = capsys.readouterr().out
    assert message.startswith("An error occurred: ") and "can't encode character '\\ud800'" in message
    assert original.read_bytes() == ORIGINAL
    assert sorted(os.listdir(original.parent)) == names


@pytest.mark.skipif(not POSIX, reason="permission bits beyond read-only are POSIX's")
@pytest.mark.parametrize("mode", [0o644, 0o600, 0o664, 0o755])
@pytest.mark.parametrize("form", CALLS)
def test_a_rewrite_keeps_the_mode_bits_and_leaves_only_the_file(installer, original, form, mode):
    os.chmod(original, mode)
    CALLS[form](installer, str(original), "NEW\n")
    assert original.read_bytes() != ORIGINAL
    assert stat.S_IMODE(os.stat(original).st_mode) == mode
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.skipif(not hasattr(os, "symlink") or not POSIX, reason="needs symbolic links")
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


class WithoutOwner:
    """A file status that lacks the owner fields."""

    def __init__(self, status):
        self.st_mode, self.st_nlink = status.st_mode, status.st_nlink


@pytest.mark.skipif(not hasattr(os, "chown"), reason="owners are kept only where files have them")
@pytest.mark.parametrize("form", INSERTIONS)
def test_a_lookup_that_fails_while_staging_reports_its_own_error(installer, original, monkeypatch, capsys, form):
    real_stat, path_given = os.stat, str(original)

    def stat(path, *args, **kwargs):
        status = real_stat(path, *args, **kwargs)
        return WithoutOwner(status) if path == path_given else status

    monkeypatch.setattr(os, "stat", stat)
    CALLS[form](installer, str(original), "NEW\n")
    assert capsys.readouterr().out == "An error occurred: 'WithoutOwner' object has no attribute 'st_uid'\n"
    assert original.read_bytes() == ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


# What a staged copy looks up; chown and listxattr only where the platform has them.
OS_CALLS = ("chown", "listxattr", "getxattr", "setxattr", "removexattr", "chmod", "supports_fd")
COPY_CALLS = [*(("os", name) for name in OS_CALLS), ("tempfile", "mkstemp")]
LOOKUP_FAILURES = {
    "EPERM": PermissionError(errno.EPERM, os.strerror(errno.EPERM)),
    "EACCES": PermissionError(errno.EACCES, os.strerror(errno.EACCES)),
    "EROFS": OSError(errno.EROFS, os.strerror(errno.EROFS)),
    "not an OSError": RuntimeError("the attribute cannot be had"),
}


def failing_lookup(monkeypatch, module, name, failure):
    """The module without the attribute, and a module __getattr__ that raises `failure` for it."""
    monkeypatch.delattr(module, name, raising=False)

    def getattr_(attribute):
        if attribute == name:
            raise failure
        raise AttributeError(attribute)

    monkeypatch.setattr(module, "__getattr__", getattr_, raising=False)


@pytest.mark.skipif(not POSIX, reason="the attributes of a POSIX os")
@pytest.mark.parametrize("failure", LOOKUP_FAILURES)
@pytest.mark.parametrize("owner, name", COPY_CALLS, ids=[".".join(call) for call in COPY_CALLS])
@pytest.mark.parametrize("form", ["add_code_after_line", "delete_blocks_from_js_file"])
def test_a_lookup_of_an_attribute_that_fails_is_reported_and_nothing_written(
    installer, original, monkeypatch, capsys, form, owner, name, failure
):
    """Not the platform lacking the call (which leaves the copy without it) nor a refusal of the
    system (which sends the file in place): the install is not made."""
    failing_lookup(monkeypatch, {"os": os, "tempfile": tempfile}[owner], name, LOOKUP_FAILURES[failure])
    if form in INSERTIONS:
        CALLS[form](installer, str(original), "NEW\n")
        assert capsys.readouterr().out == f"An error occurred: {LOOKUP_FAILURES[failure]}\n"
    else:
        with pytest.raises(type(LOOKUP_FAILURES[failure])) as raised:
            CALLS[form](installer, str(original), "NEW\n")
        assert raised.value is LOOKUP_FAILURES[failure]
    monkeypatch.undo()
    assert original.read_bytes() == ORIGINAL
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.skipif(not POSIX, reason="the attributes of a POSIX os")
@pytest.mark.parametrize("name", ["chown", "listxattr"])
def test_a_platform_without_an_optional_call_gets_the_copy_without_it(
    installer, original, tmp_path, monkeypatch, capsys, name
):
    expected = rewritten(installer, tmp_path, "add_code_after_line")
    inode = os.stat(original).st_ino
    monkeypatch.delattr(os, name)
    CALLS["add_code_after_line"](installer, str(original), "NEW\n")
    monkeypatch.undo()
    assert capsys.readouterr().out == ""
    assert original.read_bytes() == expected
    assert os.stat(original).st_ino != inode  # replaced, not written in place
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.skipif(not hasattr(os, "symlink") or not POSIX, reason="needs symbolic links")
def test_the_copy_is_written_through_what_was_made_not_through_its_name(installer, original, tmp_path, monkeypatch):
    """The copy's name swapped for a link to another file right after the copy is made: that
    file is neither written nor given the page's mode."""
    victim = tmp_path / "victim"
    victim.write_bytes(b"victim\n")
    os.chmod(victim, 0o600)
    real_mkstemp = tempfile.mkstemp

    def mkstemp(*args, **kwargs):
        fd, name = real_mkstemp(*args, **kwargs)
        os.unlink(name)
        os.symlink(victim, name)
        return fd, name

    monkeypatch.setattr(tempfile, "mkstemp", mkstemp)
    installer.add_code_after_line(str(original), "NEW\n", "anchor")
    assert victim.read_bytes() == b"victim\n"
    assert stat.S_IMODE(os.stat(victim).st_mode) == 0o600


# What each way of writing puts on the disk, in order: "copy" is the file made beside the page,
# "folder" the page's folder. The copy's data before its name, its name before the page changes;
# in place, the page's data before the journal goes.
ON_THE_DISK = {
    "in place": [
        ("synced", "copy"),
        ("named", "copy", "journal"),
        ("synced", "folder"),
        ("emptied", "page"),
        ("synced", "page"),
        ("removed", "journal"),
    ],
    "replaced": [("synced", "copy"), ("named", "copy", "page"), ("synced", "folder")],
}


@pytest.mark.skipif(not POSIX, reason="a folder is synced where the platform opens one")
@pytest.mark.parametrize("way", ON_THE_DISK)
def test_a_rewrite_puts_the_new_content_on_the_disk_before_anything_relies_on_it(installer, original, monkeypatch, way):
    """The order that makes a kill or a crash at any moment harmless: the journal whole and synced
    under its name before the file is opened for writing, the file synced before the journal
    goes; a staged copy synced before it is renamed, and the folder after."""
    if way == "in place":
        os.link(original, original.with_name("other.html"))
    names = {
        str(original): "page",
        str(original.with_name(".index.html.journal")): "journal",
    }
    inodes = {os.stat(original).st_ino: "page", os.stat(original.parent).st_ino: "folder"}
    events = []
    real = {name: getattr(os, name) for name in ("fsync", "replace", "unlink")}

    def fsync(fd):
        real["fsync"](fd)
        inode = os.fstat(fd).st_ino
        events.append(("synced", inodes.get(inode, inode)))

    def replace(source, target):
        inodes[os.stat(source).st_ino] = "copy"
        events.append(("named", "copy", names[str(target)]))
        real["replace"](source, target)

    def unlink(path):
        events.append(("removed", names.get(str(path), path)))
        real["unlink"](path)

    def fake_open(file, mode="r", *args, **kwargs):
        if mode == "wb" and str(file) == str(original):
            assert ORIGINAL in open(names_of["journal"], "rb").read()
            events.append(("emptied", "page"))
        return open(file, mode, *args, **kwargs)

    names_of = {value: key for key, value in names.items()}
    for name, fake in (("fsync", fsync), ("replace", replace), ("unlink", unlink)):
        monkeypatch.setattr(os, name, fake)
    monkeypatch.setattr(installer, "open", fake_open, raising=False)
    installer.add_code_after_line(str(original), "NEW\n", "anchor")
    monkeypatch.undo()
    # Inodes of the copy are known only once it is named: its sync before that is told by order.
    events = [("synced", inodes.get(event[1], event[1])) if event[0] == "synced" else event for event in events]
    assert events == ON_THE_DISK[way]
    assert original.read_bytes() == b"<div mark>\nanchor" + b"NEW\n" + b"</div>\nmore\nend\n"
    assert sorted(os.listdir(original.parent)) == sorted(["index.html"] + (["other.html"] if way == "in place" else []))


@pytest.mark.parametrize("form", CALLS)
def test_a_rewrite_starts_from_the_original_a_killed_write_left_in_its_journal(
    installer, original, tmp_path, monkeypatch, capsys, form
):
    expected = rewritten(installer, tmp_path, form)
    # A write in place that stops half-way and cannot put the original back leaves what a kill
    # half-way leaves: the new content's first half, and the journal.
    other = original.with_name("other.html")
    os.link(original, other)
    with monkeypatch.context() as patch:
        fail_writes(patch, installer, original, ("half", NO_SPACE), BROKEN)
        installer.add_code_after_line(str(original), "TORN\n", "anchor")
    assert capsys.readouterr().out.startswith("An error occurred: ")
    assert original.read_bytes() != ORIGINAL and original.with_name(".index.html.journal").exists()
    other.unlink()
    CALLS[form](installer, str(original), "NEW\n")
    assert capsys.readouterr().out == ""
    assert original.read_bytes() == expected
    assert os.listdir(original.parent) == ["index.html"]


@pytest.mark.parametrize("form", INSERTIONS)
def test_a_journal_that_cannot_be_read_leaves_the_file_alone(installer, original, capsys, form):
    """Nothing is built on a file whose original cannot be put back."""
    original.write_bytes(ORIGINAL[:7])
    blocked = original.with_name(".index.html.journal")
    blocked.mkdir()
    CALLS[form](installer, str(original), "NEW\n")
    assert (
        capsys.readouterr().out == f"An error occurred: [Errno {errno.EISDIR}] {os.strerror(errno.EISDIR)}: "
        f"'{blocked}'\n"
    )
    assert original.read_bytes() == ORIGINAL[:7]
