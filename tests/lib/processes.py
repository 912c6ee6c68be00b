"""The environment of the child interpreters that tests start."""

import os


def python_env(*folders, **variables):
    """This process's environment with `variables` set and `folders` first on the module path,
    ahead of what PYTHONPATH holds (the tests' helpers and the fake host modules among it)."""
    env = dict(os.environ, **variables)
    env["PYTHONPATH"] = os.pathsep.join([*map(str, folders), *filter(None, [env.get("PYTHONPATH")])])
    return env
