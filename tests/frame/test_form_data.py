"""Reading the host's saved form and parsing the progression out of it."""

import json
import os

import Belvane
import pytest


@pytest.mark.parametrize(
    "text, expected",
    [
        ("2,4,6", [2, 4, 6]),
        (" 2 , 4 ,, 6 ,", [2, 4, 6]),
        ("\t2,\n4,  6\n", [2, 4, 6]),
        ("", []),
        (" , ,, ", []),
        ("-1,0,3", [-1, 0, 3]),
        ("007,+5", [7, 5]),
        ("1_000", [1000]),
    ],
)
def test_progression_text_becomes_integers(text, expected):
    assert Belvane.process_data({"Belvane_progs": text, "other": "x"}) == expected


@pytest.mark.parametrize(
    "data, error",
    [
        ({}, AttributeError),
        ({"Belvane_progs": None}, AttributeError),
        ({"Belvane_progs": 5}, AttributeError),
        ([1, 2], AttributeError),
        ({"Belvane_progs": "1,2.5"}, ValueError),
        ({"Belvane_progs": "1,1e3"}, ValueError),
        ({"Belvane_progs": "1,a"}, ValueError),
        ({"Belvane_progs": "1;2"}, ValueError),
    ],
)
def test_bad_form_data_raises(data, error):
    with pytest.raises(error):
        Belvane.process_data(data)


class TrackedOpen:
    """The built-in open, recording every file it opens."""

    def __init__(self):
        self.files = []

    def __call__(self, *args, **kwargs):
        f = open(*args, **kwargs)
        self.files.append((args, f))
        return f


@pytest.fixture
def tracked_open(monkeypatch):
    tracker = TrackedOpen()
    monkeypatch.setattr(Belvane, "open", tracker, raising=False)
    return tracker


def test_an_empty_file_is_no_data_and_is_not_opened(tmp_path, tracked_open):
    path = tmp_path / "form_data.txt"
    path.write_bytes(b"")
    assert Belvane.read_data_from_file(str(path)) is None
    assert tracked_open.files == []


@pytest.mark.parametrize(
    "content, expected",
    [
        ('{"Belvane_progs": "1,2"}', {"Belvane_progs": "1,2"}),
        ("null", None),
        ("[1, 2]", [1, 2]),
    ],
)
def test_a_json_document_is_read_in_text_mode_and_closed(tmp_path, tracked_open, content, expected):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    assert Belvane.read_data_from_file(str(path)) == expected
    [(args, f)] = tracked_open.files
    assert args == (str(path), "r") and f.closed


@pytest.mark.parametrize("content", ["\n", "   ", "{not json"])
def test_invalid_json_raises_and_the_file_is_closed(tmp_path, tracked_open, content):
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    with pytest.raises(json.JSONDecodeError):
        Belvane.read_data_from_file(str(path))
    [(_, f)] = tracked_open.files
    assert f.closed


def test_a_missing_file_raises_before_opening(tmp_path, tracked_open):
    with pytest.raises(FileNotFoundError):
        Belvane.read_data_from_file(str(tmp_path / "absent.txt"))
    assert tracked_open.files == []


def test_a_path_like_argument_works(tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_text('{"Belvane_progs": "3"}')
    assert Belvane.process_data(Belvane.read_data_from_file(path)) == [3]


READ_IN_PYTHON = """
def read_data_from_file(file_path):
    if os.stat(file_path).st_size == 0:
        return None
    with open(file_path, "r") as f:
        return json.load(f)
"""


class Vetoed(Exception):
    """What a file's __exit__, or the truth of its answer, raises."""


class Truth:
    def __init__(self, answer):
        self.answer = answer

    def __bool__(self):
        if self.answer == "raise":
            raise Vetoed("truth")
        return self.answer


def file_with_exit(answer, seen):
    """open() of a real file whose __exit__ records what it was given, closes the file, then
    answers as told: a truth value, an object whose truth raises, or an error of its own."""
    real = open  # noqa: SIM115 - the file is the context manager under test

    class File:
        def __init__(self, *args):
            self.f = real(*args)

        def __enter__(self):
            return self.f

        def __exit__(self, *exc):
            seen.append((exc[0], type(exc[1]), type(exc[2])))
            self.f.close()
            if answer == "exit raises":
                raise Vetoed("exit")
            return Truth(answer)

    return File


def what_it_gives(fn, path):
    try:
        return "returned", fn(path)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001
        context = e.__context__
        return "raised", type(e), str(e), type(context), str(context) if context else None


@pytest.mark.parametrize("answer", [False, True, "raise", "exit raises"])
@pytest.mark.parametrize("content", ['{"Belvane_progs": "1"}', "{not json"], ids=["json", "invalid"])
def test_the_files_exit_decides_as_in_a_with_statement(tmp_path, monkeypatch, content, answer):
    # Suppressed, raised again, or replaced by the exit's own error with the body's as its context.
    path = tmp_path / "form_data.txt"
    path.write_text(content)
    reference_globals = {"os": os, "json": json}
    exec(READ_IN_PYTHON, reference_globals)
    sides = []
    for namespace, fn in ((vars(Belvane), Belvane.read_data_from_file), (reference_globals, None)):
        seen = []
        monkeypatch.setitem(namespace, "open", file_with_exit(answer, seen))
        fn = fn or reference_globals["read_data_from_file"]
        sides.append((what_it_gives(fn, str(path)), seen))
    assert sides[0] == sides[1]
