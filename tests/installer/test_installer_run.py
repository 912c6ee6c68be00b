"""The import-time run: each test imports the module in a fresh process, against copies of the
sample host interface, and compares the files with the ones expected after an installation."""

import contextlib
import inspect
import json
import os
import re
import subprocess
import sys

import pytest
from installer_support import (
    EXPECTED,
    HOST_FILES,
    MODULE,
    SAMPLE,
    built_module,
    built_strategy_module,
    expected,
    host_files,
    import_in_fresh_process,
    platform_text,
    read_only_folder,
    run_python,
    with_host_files,
)

OPTION_ANCHOR = '<option value="Halvorsk">Halvorsk</option> '
INSTALLED = {name: expected(name) for name in HOST_FILES}
UNTOUCHED = {name: (SAMPLE / name).read_bytes() for name in HOST_FILES}


def test_without_meipass_the_files_beside_the_module_are_installed(module_folder, tmp_path):
    with_host_files(module_folder)
    elsewhere = with_host_files(tmp_path / "elsewhere")
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == INSTALLED
    assert host_files(elsewhere) == UNTOUCHED
    assert run.attributes["base_path"] == str(module_folder)
    assert run.attributes["file_path_html"] == os.path.join(str(module_folder), "index.html")
    assert run.attributes["file_path_js"] == os.path.join(str(module_folder), "scripts.js")


def test_with_meipass_the_unpacked_files_are_installed(module_folder, tmp_path):
    with_host_files(module_folder)
    unpacked = with_host_files(tmp_path / "_MEI12345")
    run = import_in_fresh_process(module_folder, meipass=unpacked)
    assert run.stdout == ""
    assert host_files(unpacked) == INSTALLED
    assert host_files(module_folder) == UNTOUCHED
    assert run.attributes["base_path"] == str(unpacked)
    assert run.attributes["file_path_js"] == os.path.join(str(unpacked), "scripts.js")


class BytesPath:
    def __fspath__(self):
        return b"/"


class NoRepr:
    def __repr__(self):
        raise RuntimeError("no repr")


# Each value as the source text that makes it, with HOST a folder that holds the host's files,
# and how the line names it, given that folder.
ODD_MEIPASS = {
    "None": ("None", lambda host: "None"),
    "int": ("123", lambda host: "123"),
    "bytes": ("HOST.encode()", lambda host: repr(host.encode())),
    "list": ("[HOST]", lambda host: repr([host])),
    "null byte": ("HOST + '\\0'", lambda host: repr(host + "\0")),
    "empty": ("''", lambda host: "''"),
    "float": ("1.5", lambda host: "1.5"),
    "path giving bytes": ("BytesPath()", lambda host: "<__main__.BytesPath object at 0x"),
    "no repr": ("NoRepr()", lambda host: "a NoRepr object"),
}


@pytest.mark.parametrize("value", ODD_MEIPASS)
def test_an_odd_meipass_is_reported_in_one_line_and_touches_nothing(module_folder, tmp_path, value):
    with_host_files(module_folder)
    unpacked = with_host_files(tmp_path / "_MEI12345")
    source, named = ODD_MEIPASS[value]
    code = f"""
import sys
{inspect.getsource(BytesPath)}
{inspect.getsource(NoRepr)}
HOST = {str(unpacked)!r}
sys._MEIPASS = {source}
import {MODULE} as m
print([m.base_path, m.file_path_html, m.file_path_js])
"""
    done = run_python(module_folder, code)
    assert (done.returncode, done.stderr) == (0, "")
    line, attributes = done.stdout.splitlines()
    assert line.startswith(f"An error occurred: sys._MEIPASS is not a folder path: {named(str(unpacked))}")
    assert line.endswith("; nothing was installed")
    assert attributes == "[None, None, None]"
    assert host_files(unpacked) == UNTOUCHED and host_files(module_folder) == UNTOUCHED
    assert sorted(os.listdir(unpacked)) == sorted(HOST_FILES)


def test_a_meipass_path_object_is_the_folder(module_folder, tmp_path):
    with_host_files(module_folder)
    unpacked = with_host_files(tmp_path / "_MEI12345")
    done = run_python(
        module_folder, f"import pathlib, sys\nsys._MEIPASS = pathlib.Path({str(unpacked)!r})\nimport {MODULE}"
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert host_files(unpacked) == INSTALLED and host_files(module_folder) == UNTOUCHED


def test_the_body_runs_once_per_process(module_folder):
    with_host_files(module_folder)
    import_in_fresh_process(module_folder, imports=3)
    assert host_files(module_folder) == INSTALLED


def test_a_later_process_installs_everything_again_ahead_of_the_first_copies(module_folder):
    with_host_files(module_folder)
    import_in_fresh_process(module_folder)
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == {name: expected(f"installed_twice/{name}") for name in INSTALLED}
    page = (module_folder / "index.html").read_text()
    assert page.count('<option value="Belvane">Belvane</option>') == 2
    assert page.count('id="Belvane-progs-container"') == 2


def test_a_page_without_one_anchor_gets_the_other_edits(module_folder):
    with_host_files(module_folder)
    page = module_folder / "index.html"
    page.write_bytes(page.read_bytes().replace(b"Halvorsk</option> \n", b"Halvorsk</option>\n"))
    run = import_in_fresh_process(module_folder)
    assert run.lines == [f"Target line '{OPTION_ANCHOR}' not found in file. Code not added."]
    without_option = (
        (EXPECTED / "index.html")
        .read_text()
        .replace(
            "Halvorsk</option> \n" + " " * 44 + '<option value="Belvane">Belvane</option>\n', "Halvorsk</option>\n"
        )
    )
    assert page.read_bytes() == platform_text(without_option)
    assert (module_folder / "scripts.js").read_bytes() == INSTALLED["scripts.js"]


def test_a_missing_page_is_reported_twice_and_the_script_still_installed(module_folder):
    with_host_files(module_folder)
    (module_folder / "index.html").unlink()
    run = import_in_fresh_process(module_folder)
    missing = os.path.join(str(module_folder), "index.html")
    assert run.lines == [f"An error occurred: [Errno 2] No such file or directory: '{missing}'"] * 2
    assert not os.path.exists(missing)
    assert (module_folder / "scripts.js").read_bytes() == INSTALLED["scripts.js"]


def test_a_crlf_host_interface_is_installed_with_the_platform_line_ends(module_folder):
    for name in ("index.html", "scripts.js"):
        (module_folder / name).write_bytes((SAMPLE / name).read_text().replace("\n", "\r\n").encode())
    import_in_fresh_process(module_folder)
    assert host_files(module_folder) == INSTALLED


@contextlib.contextmanager
def owned_by_another_user(folder):
    if os.name != "posix" or os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")
    for name in HOST_FILES:
        os.chown(folder / name, 1000, 1000)
    yield
    assert {(os.stat(folder / name).st_uid, os.stat(folder / name).st_gid) for name in HOST_FILES} == {(1000, 1000)}


@contextlib.contextmanager
def with_second_hard_links(folder):
    for name in HOST_FILES:
        os.link(folder / name, folder / f"link-{name}")
    yield
    assert host_files(folder) == {name: (folder / f"link-{name}").read_bytes() for name in HOST_FILES}


@pytest.mark.parametrize("case", [owned_by_another_user, with_second_hard_links], ids=lambda case: case.__name__)
def test_the_host_files_are_installed_as_they_are(module_folder, case):
    with_host_files(module_folder)
    with case(module_folder):
        run = import_in_fresh_process(module_folder)
        assert run.stdout == ""
        assert host_files(module_folder) == INSTALLED


def test_in_a_folder_that_takes_no_new_file_each_file_is_left_as_it_was_in_one_line(module_folder):
    """No copy can replace a file there, and no journal can keep its original while it is
    written in place: each file is reported once, after the steps, and left as it was."""
    with_host_files(module_folder)
    names = sorted(os.listdir(module_folder))
    with read_only_folder(module_folder):
        run = import_in_fresh_process(module_folder)
        assert host_files(module_folder) == UNTOUCHED
        assert sorted(os.listdir(module_folder)) == names
    assert [line.split(" (", 1)[0] for line in run.lines] == [
        f"An error occurred: {os.path.join(str(module_folder), name)!r} is not written: it has to be written in "
        "place here, and no journal of its original can be written beside it"
        for name in HOST_FILES
    ]


def interrupt_replace(call, after):
    """os.replace stopped by a Ctrl-C at its `call`-th use, before or after replacing."""
    return f"""
import os
real_replace = os.replace
calls = []
def fake_replace(source, target):
    calls.append(target)
    if len(calls) == {call} and not {after}:
        raise KeyboardInterrupt
    real_replace(source, target)
    if len(calls) == {call}:
        raise KeyboardInterrupt
os.replace = fake_replace
"""


INTERRUPTIONS = {
    "reading the script": """
import builtins
real_open = builtins.open
def fake_open(file, mode="r", *args, **kwargs):
    if str(file).endswith("scripts.js") and mode == "r":
        raise KeyboardInterrupt
    return real_open(file, mode, *args, **kwargs)
builtins.open = fake_open
""",
    "ctrl-c while the script is prepared": """
import os, signal
real_realpath = os.path.realpath
def fake_realpath(path, *args, **kwargs):
    if str(path).endswith("scripts.js"):
        signal.raise_signal(signal.SIGINT)
    return real_realpath(path, *args, **kwargs)
os.path.realpath = fake_realpath
""",
    "replacing the page": interrupt_replace(1, after=False),
    "replacing the script": interrupt_replace(2, after=False),
    "right after replacing the script": interrupt_replace(2, after=True),
    # the script has a second hard link, so it is written in place
    "writing the script in place": """
import builtins
real_open = builtins.open
class Interrupted:
    def __init__(self, file):
        self.file = file
    def write(self, data):
        self.file.write(data[:len(data) // 2])
        raise KeyboardInterrupt
    def close(self):
        self.file.close()
interrupted = []
def fake_open(file, mode="r", *args, **kwargs):
    opened = real_open(file, mode, *args, **kwargs)
    if str(file).endswith("scripts.js") and mode == "wb" and not interrupted:
        interrupted.append(file)
        return Interrupted(opened)
    return opened
builtins.open = fake_open
""",
}


@pytest.mark.parametrize("interruption", INTERRUPTIONS)
def test_an_interrupted_install_leaves_both_files_as_they_were(module_folder, interruption):
    with_host_files(module_folder)
    if interruption == "writing the script in place":
        os.link(module_folder / "scripts.js", module_folder / "link-scripts.js")
    names = sorted(os.listdir(module_folder))
    done = run_python(module_folder, INTERRUPTIONS[interruption] + f"\nimport {MODULE}\n")
    assert done.returncode != 0 and "KeyboardInterrupt" in done.stderr, done.stderr
    assert done.stdout == ""
    assert host_files(module_folder) == UNTOUCHED
    assert sorted(os.listdir(module_folder)) == names


# Every call of the standard library that an install makes, wrapped: the child runs the install
# once per call, each time in a fresh copy of the host's files, with a Ctrl-C (the signal itself,
# handled as the interpreter handles it) right before or right after that call.
CTRL_C_AT_EVERY_CALL = """
import builtins, contextlib, fcntl, importlib.util, io, json, os, shutil, signal, sys, tempfile
module_file, sample, expected, work, layout, when = sys.argv[1:]
WRAPPED = {
    os: ["open", "close", "fsync", "replace", "unlink", "lstat", "stat", "listdir", "chmod", "chown",
         "listxattr", "getxattr", "setxattr", "removexattr"],
    os.path: ["realpath", "lexists", "dirname", "basename", "join", "abspath"],
    tempfile: ["mkstemp"], builtins: ["open"], fcntl: ["flock"],
}
armed = None

def wrap(owner, name):
    real = getattr(owner, name)
    label = f"{owner.__name__}.{name}"
    def fake(*args, **kwargs):
        if armed is not None:
            armed["calls"] += 1
            armed["seen"][label] = armed["seen"].get(label, 0) + 1
            if armed["calls"] == armed["at"]:
                armed["step"] = f"{label} #{armed['seen'][label]} {args!r}"
                if when == "before":
                    signal.raise_signal(signal.SIGINT)
                try:
                    return real(*args, **kwargs)
                finally:
                    signal.raise_signal(signal.SIGINT)
        return real(*args, **kwargs)
    setattr(owner, name, fake)

for owner, names in WRAPPED.items():
    for name in names:
        if hasattr(owner, name):
            wrap(owner, name)

def content(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()

UNTOUCHED = [content(sample, name) for name in ("index.html", "scripts.js")]
INSTALLED = [content(expected, name).replace(b"\\n", os.linesep.encode()) for name in ("index.html", "scripts.js")]
steps = []
at = 0
while True:
    at += 1
    folder = os.path.join(work, str(at))
    os.mkdir(folder)
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(os.path.join(sample, name), os.path.join(folder, name))
        if layout == "in place":
            os.link(os.path.join(folder, name), os.path.join(folder, "link-" + name))
    names = sorted(os.listdir(folder))
    sys._MEIPASS = folder
    printed = io.StringIO()
    armed = dict(calls=0, at=at, seen={}, step=None)
    try:
        with contextlib.redirect_stdout(printed):
            spec = importlib.util.spec_from_file_location("Add_strategy_Belvane", module_file)
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        outcome = "returned"
    except KeyboardInterrupt:
        outcome = "KeyboardInterrupt"
    step, armed = armed["step"], None
    files = [content(folder, name) for name in ("index.html", "scripts.js")]
    state = "untouched" if files == UNTOUCHED else "installed" if files == INSTALLED else "mixed"
    left = sorted(set(os.listdir(folder)) - set(names))
    steps.append(dict(step=step, outcome=outcome, printed=printed.getvalue(), state=state, left=left))
    if step is None:
        break
print(json.dumps(steps))
"""
# What a killed or interrupted rewrite may leave, for the next install to remove.
LEFTOVER_COPY = re.compile(r"\.(index\.html|scripts\.js)\.[a-z0-9_]{8}\.tmp")


@pytest.mark.skipif(os.name != "posix", reason="the install's calls are those of a POSIX interpreter")
@pytest.mark.parametrize("when", ["before", "after"])
@pytest.mark.parametrize("layout", ["staged", "in place"])
def test_a_ctrl_c_at_any_call_of_an_install_leaves_both_files_as_they_were_or_both_installed(tmp_path, layout, when):
    work = tmp_path / "work"
    work.mkdir()
    done = subprocess.run(
        [
            sys.executable,
            "-c",
            CTRL_C_AT_EVERY_CALL,
            str(built_module()),
            str(SAMPLE),
            str(EXPECTED),
            str(work),
            layout,
            when,
        ],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    *interrupted, through = json.loads(done.stdout)
    # The run without a Ctrl-C installs both files, so every step above was a step of an install.
    assert (through["outcome"], through["state"], through["printed"], through["left"]) == (
        "returned",
        "installed",
        "",
        [],
    )
    assert len(interrupted) > 50
    wrong = [
        step
        for step in interrupted
        if step["outcome"] != "KeyboardInterrupt"
        or step["state"] == "mixed"
        or step["printed"]
        or not all(LEFTOVER_COPY.fullmatch(name) for name in step["left"])
    ]
    assert wrong == []


def test_an_interrupted_install_that_cannot_put_the_script_back_leaves_it_to_the_next(module_folder):
    """The script's in-place write is interrupted half-way and neither its own write-back nor
    the run's can write the original again: the original waits in the journal, and the next
    install starts from it."""
    with_host_files(module_folder)
    os.link(module_folder / "scripts.js", module_folder / "link-scripts.js")
    names = sorted(os.listdir(module_folder))
    never_back = (
        INTERRUPTIONS["writing the script in place"]
        + """
import errno
def fake_open(file, mode="r", *args, **kwargs):
    if str(file).endswith("scripts.js") and mode == "wb" and interrupted:
        raise OSError(errno.EIO, "I/O error")
    opened = real_open(file, mode, *args, **kwargs)
    if str(file).endswith("scripts.js") and mode == "wb":
        interrupted.append(file)
        return Interrupted(opened)
    return opened
builtins.open = fake_open
"""
    )
    done = run_python(module_folder, never_back + f"\nimport {MODULE}\n")
    assert done.returncode != 0 and "KeyboardInterrupt" in done.stderr, done.stderr
    assert (module_folder / "index.html").read_bytes() == UNTOUCHED["index.html"]
    assert (module_folder / "scripts.js").read_bytes() != UNTOUCHED["scripts.js"]
    assert UNTOUCHED["scripts.js"] in (module_folder / ".scripts.js.journal").read_bytes()
    run = import_in_fresh_process(module_folder)
    assert run.stdout == ""
    assert host_files(module_folder) == INSTALLED
    assert sorted(os.listdir(module_folder)) == names


ANCHORS = [
    OPTION_ANCHOR,
    " " * 40 + '<input type="number" id="Quenfield_center_input" name="Quenfield_center" placeholder="Quenfield" '
    'min="1" max="36">',
    "toggleMorrowOptions();",
    'QuenfieldInput.value = "";',
]


def one_after_another(installer, folder):
    """The four insertions of the run, each called on its own."""
    page, script = str(folder / "index.html"), str(folder / "scripts.js")
    installer.add_code_after_line(page, installer.code1, ANCHORS[0])
    installer.add_code_after_two_lines(page, installer.code2, ANCHORS[1])
    installer.add_code_after_line(script, installer.code3, ANCHORS[2])
    installer.add_code_after_three_lines(script, installer.code4, ANCHORS[3])


@contextlib.contextmanager
def unwritable(path):
    if os.name != "posix" or os.geteuid() != 0:
        os.chmod(path, 0o444)
        yield
        return
    # Root writes any file whatever its mode, but not an immutable one.
    if os.system(f"chattr +i '{path}' 2>/dev/null"):
        pytest.skip("the file system cannot make a file immutable here")
    try:
        yield
    finally:
        os.system(f"chattr -i '{path}'")


HOST_FILE_STATES = {
    "page missing": lambda folder: contextlib.nullcontext((folder / "index.html").unlink()),
    "no option anchor": lambda folder: contextlib.nullcontext(
        (folder / "index.html").write_text(
            (SAMPLE / "index.html").read_text().replace("Halvorsk</option> ", "Halvorsk</option>")
        )
    ),
    "no call anchor": lambda folder: contextlib.nullcontext(
        (folder / "scripts.js").write_text(
            (SAMPLE / "scripts.js").read_text().replace("toggleMorrowOptions();", "toggleMorrow();")
        )
    ),
    "script not decodable": lambda folder: contextlib.nullcontext(
        (folder / "scripts.js").write_bytes((SAMPLE / "scripts.js").read_bytes() + b"// \xff\xfe\n")
    ),
    "page not writable": lambda folder: unwritable(folder / "index.html"),
    "page with a second hard link": lambda folder: contextlib.nullcontext(
        os.link(folder / "index.html", folder / "link.html")
    ),
}


@pytest.mark.parametrize("state", HOST_FILE_STATES)
def test_the_run_prints_and_leaves_what_its_four_insertions_one_after_another_do(
    installer, module_folder, tmp_path, capsys, state
):
    alone = with_host_files(tmp_path / "alone")
    with HOST_FILE_STATES[state](alone):
        one_after_another(installer, alone)
        printed = capsys.readouterr().out.replace(str(alone), "HOST")
        left = {name: (alone / name).read_bytes() for name in HOST_FILES if (alone / name).exists()}
    with_host_files(module_folder)
    with HOST_FILE_STATES[state](module_folder):
        run = import_in_fresh_process(module_folder)
        assert run.stdout.replace(str(module_folder), "HOST") == printed
        assert {
            name: (module_folder / name).read_bytes() for name in HOST_FILES if (module_folder / name).exists()
        } == left


def test_a_file_that_fails_only_when_it_goes_in_is_reported_once_and_left_as_it_was(module_folder):
    """Every check of a step holds, but the last write fails: the failure comes after the steps'
    own messages, since nothing is written before every step is done."""
    with_host_files(module_folder)
    os.link(module_folder / "scripts.js", module_folder / "link-scripts.js")
    no_space = """
import builtins, errno, os
real_open = builtins.open
def fake_open(file, mode="r", *args, **kwargs):
    if str(file).endswith("scripts.js") and mode == "wb":
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
    return real_open(file, mode, *args, **kwargs)
builtins.open = fake_open
"""
    done = run_python(module_folder, no_space + f"\nimport {MODULE}\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"An error occurred: [Errno 28] {os.strerror(28)}\n"
    assert host_files(module_folder) == {"index.html": INSTALLED["index.html"], "scripts.js": UNTOUCHED["scripts.js"]}


def test_module_attributes(installer):
    public = [name for name in vars(installer) if not name.startswith("__")]
    assert public == [
        "os",
        "sys",
        "add_code_after_line",
        "add_code_after_two_lines",
        "add_code_after_three_lines",
        "delete_blocks_from_html_file",
        "delete_blocks_from_js_file",
        "code1",
        "code2",
        "code3",
        "code4",
        "base_path",
        "file_path_html",
        "file_path_js",
    ]
    assert installer.os is os and installer.sys is __import__("sys")
    for name in public[2:7]:
        assert getattr(installer, name).__name__ == name
    assert installer.code1 == "\n" + " " * 44 + '<option value="Belvane">Belvane</option>\n'
    assert installer.code3 == "\ntoggleBelvaneOptions();\n"
    # code2 and code4 stand in the expected files between the host's lines they build on.
    page, script = (EXPECTED / "index.html").read_text(), (EXPECTED / "scripts.js").read_text()
    assert " " * 36 + "</div>\n" + installer.code2 + " " * 36 + "</div>\n" in page
    assert "        }\n    });\n}\n" + installer.code4 + "        }\n    });\n}\n" in script
    assert [installer.code2.count("\n"), installer.code4.count("\n")] == [6, 12]
    assert installer.base_path == os.path.dirname(os.path.abspath(installer.__file__))
    assert installer.file_path_html == os.path.join(installer.base_path, "index.html")


def test_the_strategy_module_is_neither_loaded_nor_linked(module_folder):
    run = import_in_fresh_process(module_folder)
    assert run.loaded == ["Add_strategy_Belvane"]
    # Neither the strategy module's name (to import it) nor its file (to link it) is in the binary.
    binary = built_module().read_bytes()
    assert b"\0Belvane\0" not in binary and b"\0" + built_strategy_module().name.encode() not in binary
    assert built_module().parent == built_strategy_module().parent
