"""Objects whose protocols fail, for the tests of what odd arguments get."""


class Raises:
    """An object each of whose protocols raises."""

    def __eq__(self, other):
        raise ArithmeticError("eq")

    __lt__ = __gt__ = __le__ = __ge__ = __ne__ = __eq__

    def __index__(self):
        raise ArithmeticError("index")

    def __float__(self):
        raise ArithmeticError("float")

    def __bool__(self):
        raise ArithmeticError("bool")

    def __iter__(self):
        raise ArithmeticError("iter")

    def items(self):
        raise ArithmeticError("items")

    def get(self, key):
        raise ArithmeticError("get")

    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = __pow__ = __rpow__ = __eq__
    __hash__ = object.__hash__


def failing_halfway():
    yield 1
    yield 2
    raise ArithmeticError("half-way")


class BadItems(dict):
    def items(self):
        return failing_halfway()
