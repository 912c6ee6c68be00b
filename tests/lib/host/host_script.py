"""What the fake host modules share: one journal of every call made to any of them, in order,
and the answers each test scripts for them.

An answer is scripted per operation as one of:
- ``Answers([...])``: the values in turn (a value that is an exception instance is raised);
  running out fails the test, so a run that asks more than the script says is caught;
- a callable, called with the operation's arguments;
- any other value, given every time.
"""

calls = []
_answers = {}


class Answers:
    def __init__(self, values):
        self._values = list(values)
        self._next = 0

    def __call__(self, *args, **kwargs):
        if self._next >= len(self._values):
            raise AssertionError(f"host script ran out after {self._next} answers")
        value = self._values[self._next]
        self._next += 1
        if isinstance(value, BaseException):
            raise value
        return value

    @property
    def left(self):
        return len(self._values) - self._next


def reset():
    calls.clear()
    _answers.clear()


def script(module, **answers):
    for name, answer in answers.items():
        _answers[(module, name)] = answer


def names(module=None):
    """The operations called so far, in order (of one module, or all as 'Module.op')."""
    if module is None:
        return [f"{m}.{n}" for m, n, _, _ in calls]
    return [n for m, n, _, _ in calls if m == module]


def operation(module, name):
    def op(*args, **kwargs):
        calls.append((module, name, args, kwargs))
        answer = _answers.get((module, name))
        if callable(answer):
            return answer(*args, **kwargs)
        return answer

    op.__name__ = op.__qualname__ = name
    return op
