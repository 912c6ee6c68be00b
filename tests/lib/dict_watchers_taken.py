"""A pytest plugin (-p dict_watchers_taken) that takes every dict watcher of the interpreter
before the tests import Belvane, as other extensions of the host may have taken them."""

import _testcapi

taken = []
while True:
    try:
        taken.append(_testcapi.add_dict_watcher(0))
    except RuntimeError:
        break


def pytest_report_header():
    return f"dict watchers taken before the tests: {len(taken)}"
