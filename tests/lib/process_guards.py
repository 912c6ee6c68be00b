"""A pytest plugin that every test process loads (the root conftest names it; a child pytest
takes it with -p process_guards): a runaway allocation fails the test that made it with
MemoryError, and under the sanitized build a sanitizer report fails the test that made it,
named, where it would otherwise be lost in the captured output of a process that goes on or
ends."""

import ctypes
import glob
import os
import sys

import pytest

# Each test process, and every process it starts, may hold this much data (heap and private
# mappings): the suite needs under 1 GiB, a slip that allocates without end gets MemoryError
# within a second. BELVANE_TEST_MEMORY_MB sets another limit.
MEMORY_LIMIT_MB = int(os.environ.get("BELVANE_TEST_MEMORY_MB", "4096"))


def limit_memory():
    """The limit on this process's data, which its children inherit. Not under the sanitizers,
    whose shadow memory it would count: there ASan's own limit on the heap's resident size does
    the same (soft_rss_limit_mb, which ./run test-sanitized sets). Not on Windows, which has no
    such limit."""
    if sys.platform == "win32" or os.environ.get("BELVANE_SANITIZED"):
        return
    import resource

    soft, hard = resource.getrlimit(resource.RLIMIT_DATA)
    limit = MEMORY_LIMIT_MB * 2**20
    if hard != resource.RLIM_INFINITY:
        limit = min(limit, hard)
    resource.setrlimit(resource.RLIMIT_DATA, (limit, hard))


def log_prefixes(*variables):
    """Where the sanitizers write their reports: the log_path of ASAN_OPTIONS and UBSAN_OPTIONS,
    to which each process adds its id."""
    prefixes = []
    for variable in variables or ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        for option in os.environ.get(variable, "").split(":"):
            name, _, value = option.partition("=")
            if name == "log_path" and value:
                prefixes.append(value)
    return prefixes


def take_reports():
    """The reports written since the last look, of this process and of the ones it started;
    each is read once."""
    reports = []
    for prefix in log_prefixes():
        for path in sorted(glob.glob(glob.escape(prefix) + ".*")):
            with open(path, encoding="utf-8", errors="replace") as f:
                reports.append(f.read())
            os.remove(path)
    return reports


def headline(report):
    """The line that says what went wrong."""
    lines = [line.strip() for line in report.splitlines() if line.strip()]
    for line in lines:
        if "ERROR: AddressSanitizer" in line or "runtime error:" in line:
            return line
    return lines[0] if lines else "an empty report"


def described(reports):
    return "\n".join([f"sanitizer report: {headline(reports[0])}", *reports])


def fail_on_reports():
    reports = take_reports()
    if reports:
        pytest.fail(described(reports), pytrace=False)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_setup(item):
    try:
        return (yield)
    finally:
        fail_on_reports()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item):
    try:
        return (yield)
    finally:
        fail_on_reports()


@pytest.hookimpl(wrapper=True)
def pytest_runtest_teardown(item, nextitem):
    try:
        return (yield)
    finally:
        fail_on_reports()


@pytest.hookimpl(wrapper=True)
def pytest_make_collect_report(collector):
    """A report made while a test module is imported fails the module's collection."""
    report = yield
    reports = take_reports()
    if reports:
        report.outcome = "failed"
        report.longrepr = described(reports)
    return report


# Kept for as long as the sanitizers may call it.
_death_callback = None


def report_death(config):
    """Where a sanitizer ends the process (a wild write, undefined behaviour, an allocation that
    fails where nothing can take a null), it first calls this: which test was running, and the
    report, on the terminal, rather than in the output that pytest captures and that ends with
    the process.

    GCC's sanitizers are two runtimes, preloaded, each with its own report file and death
    callback; UBSan's report file is set here, as UBSAN_OPTIONS' log_path reaches only ASan's
    (the setter they both export is ASan's for both)."""
    global _death_callback
    if not os.environ.get("BELVANE_SANITIZED"):
        return

    @ctypes.CFUNCTYPE(None)
    def died():
        capture = config.pluginmanager.getplugin("capturemanager")
        if capture is not None:
            capture.suspend_global_capture(in_=True)
        test = os.environ.get("PYTEST_CURRENT_TEST", "no test")
        reports = take_reports()
        sys.stderr.write(f"\nFAILED {test} - {described(reports) if reports else 'a sanitizer ended the process'}\n")
        sys.stderr.flush()

    _death_callback = died
    runtimes = [path for path in os.environ.get("LD_PRELOAD", "").split() if "san" in os.path.basename(path)]
    for path in runtimes:
        runtime = ctypes.CDLL(path)
        runtime.__sanitizer_set_death_callback(died)
        if "ubsan" in os.path.basename(path):
            for prefix in log_prefixes("UBSAN_OPTIONS"):
                runtime.__sanitizer_set_report_path(os.fsencode(prefix))


def pytest_configure(config):
    limit_memory()
    report_death(config)
