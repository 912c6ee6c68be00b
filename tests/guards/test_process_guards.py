"""What every test process runs under (tests/lib/process_guards.py): a memory limit, at which a
runaway allocation fails its test with MemoryError, and under the sanitized build a sanitizer
report that fails the test that made it, named. Each is shown on a child pytest run of a few
tests of its own, with the guards and nothing else of the suite."""

import os
import resource
import subprocess
import sys
import textwrap

import native_build
import process_guards
import pytest
from processes import python_env

SANITIZED = bool(os.environ.get("BELVANE_SANITIZED"))


def logged_to(variable, folder, *options):
    """A sanitizer's options with its reports sent to `folder`, and `options` added."""
    kept = [option for option in os.environ[variable].split(":") if option and not option.startswith("log_path=")]
    return ":".join([*kept, *options, f"log_path={folder / variable.lower()}"])


def run_tests(folder, code, *args, path=(), asan=(), preexec_fn=None, **variables):
    """The tests of `code` run by a child pytest in `folder`, with `asan` added to the options of
    the sanitized build; its status and output, both streams."""
    (folder / "test_child.py").write_text(textwrap.dedent(code))
    (folder / "pytest.ini").write_text("[pytest]\n")
    logs = folder / "logs"
    if SANITIZED:
        logs.mkdir()
        variables["ASAN_OPTIONS"] = logged_to("ASAN_OPTIONS", logs, *asan)
        variables["UBSAN_OPTIONS"] = logged_to("UBSAN_OPTIONS", logs)
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "process_guards", "-p", "no:cacheprovider", "-q", "-rf", *args],
        cwd=folder,
        env=python_env(*path, COLUMNS="1000", **variables),
        preexec_fn=preexec_fn,
        capture_output=True,
        text=True,
        timeout=120,
    )
    if SANITIZED:
        assert list(logs.iterdir()) == [], "a report was left unread"
    return done.returncode, done.stdout + done.stderr


def named(output, test):
    """The line of the output that says `test` failed."""
    lines = [line for line in output.splitlines() if line.startswith(f"FAILED test_child.py::{test}")]
    assert len(lines) == 1, output
    return lines[0]


RUNAWAY = """
hoarded = []

def test_runaway():
    try:
        while True:
            hoarded.append(bytearray(2**24))
    finally:
        print("hoarded MiB:", 16 * len(hoarded))
        hoarded.clear()

def test_next():
    assert len(bytearray(2**24)) == 2**24
"""


def address_space_backstop():
    resource.setrlimit(resource.RLIMIT_AS, (2**31, resource.getrlimit(resource.RLIMIT_AS)[1]))


@pytest.mark.skipif(SANITIZED, reason="the sanitized build ends such a process: see the next test")
def test_a_runaway_allocation_fails_its_test_with_memory_error_and_the_run_goes_on(tmp_path):
    # Should the guard set no limit, a backstop at 2 GiB still ends the runaway, and the test
    # fails on what it hoarded.
    status, output = run_tests(tmp_path, RUNAWAY, "-s", preexec_fn=address_space_backstop, BELVANE_TEST_MEMORY_MB="256")
    assert named(output, "test_runaway - MemoryError"), output
    assert "1 failed, 1 passed" in output, output
    (hoarded,) = [int(line.split()[-1]) for line in output.splitlines() if line.startswith("hoarded MiB:")]
    assert 0 < hoarded < 256


@pytest.mark.skipif(not SANITIZED, reason="needs the sanitized build: ./run test-sanitized")
def test_a_runaway_allocation_ends_the_sanitized_process_naming_its_test(tmp_path):
    # The backstop, should the limit not hold, is the test's own time limit.
    status, output = run_tests(tmp_path, RUNAWAY, asan=["hard_rss_limit_mb=256"])
    assert "AddressSanitizer: hard rss limit exhausted (256Mb" in named(output, "test_runaway (call)"), output
    assert status != 0 and "passed" not in output, output


def test_the_suite_runs_under_the_limit():
    if SANITIZED:
        assert "hard_rss_limit_mb=" in os.environ["ASAN_OPTIONS"]
    else:
        assert resource.getrlimit(resource.RLIMIT_DATA)[0] == process_guards.MEMORY_LIMIT_MB * 2**20


PROBED = """
import sanitizer_probe

def test_reads_past_the_end():
    sanitizer_probe.read_past_end(4)

def test_adds_past_the_largest_int():
    sanitizer_probe.add_one(2**31 - 1)

def test_writes_to_a_wild_address():
    sanitizer_probe.write_to(16)

def test_clean():
    assert sanitizer_probe.add_one(1) == 2
"""

# The probe's faults: the test that makes one, what its report says, and whether the process
# goes on after it.
FAULTS = {
    "heap read past the end": ("test_reads_past_the_end", "ERROR: AddressSanitizer: heap-buffer-overflow", True),
    "signed overflow": ("test_adds_past_the_largest_int", "runtime error: signed integer overflow", False),
    "wild write": ("test_writes_to_a_wild_address", "ERROR: AddressSanitizer: SEGV on unknown address", False),
}


@pytest.mark.skipif(not SANITIZED, reason="needs the sanitized build: ./run test-sanitized")
@pytest.mark.parametrize("test, report, goes_on", FAULTS.values(), ids=FAULTS.keys())
def test_a_sanitizer_report_fails_the_test_that_made_it(tmp_path, test, report, goes_on):
    probe = native_build.build("tests/guards/sanitizer_probe", "sanitizer_probe")
    status, output = run_tests(tmp_path, PROBED, "-k", f"{test} or test_clean", path=[probe])
    assert report in named(output, test), output
    if goes_on:
        assert status == 1 and "1 failed, 1 passed" in output, output
    else:
        assert status != 0 and "passed" not in output, output
