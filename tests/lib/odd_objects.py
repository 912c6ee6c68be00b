"""Objects whose protocols fail, for the tests of what odd arguments get."""

import math
import operator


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


class Boom(Exception):
    """The one exception of an OddNumber."""


class OddNumber:
    """A number of a type of its own: the int or float `value`, computed on with the
    interpreter's operators, whose operation `fails` ("add", "sub", "mul", "truediv", "pow",
    "round", "ceil", a comparison "lt" ... "ne", or "bool", the truth of a comparison's result)
    raises Boom. Results of arithmetic are OddNumbers with the same failing operation; every
    Boom raised is kept in `raised`, the list given, so that a test can tell that an error is
    the very one the operation raised."""

    __hash__ = None

    def __init__(self, value, fails, raised):
        self.value, self.fails, self.raised = value, fails, raised

    def __repr__(self):
        return f"OddNumber({self.value!r})"

    def boom(self, name):
        error = Boom(name)
        self.raised.append(error)
        raise error

    def wrap(self, value):
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return OddNumber(value, self.fails, self.raised)
        return value


class Truth:
    """A comparison's result whose truth fails where its number's "bool" does."""

    def __init__(self, value, number):
        self.value, self.number = value, number

    def __bool__(self):
        if self.number.fails == "bool":
            self.number.boom("bool")
        return bool(self.value)


def _plain(x):
    return x.value if isinstance(x, OddNumber) else x


def _operation(name, fn, reflected=False, comparison=False):
    def method(self, *others):
        if self.fails == name:
            self.boom(name)
        args = [self.value, *map(_plain, others)]
        result = fn(*(args[::-1] if reflected else args))
        if result is NotImplemented:
            return result
        return Truth(result, self) if comparison else self.wrap(result)

    return method


for _name in ("add", "sub", "mul", "truediv", "pow"):
    _fn = getattr(operator, _name)
    setattr(OddNumber, f"__{_name}__", _operation(_name, _fn))
    setattr(OddNumber, f"__r{_name}__", _operation(_name, _fn, reflected=True))
for _name in ("lt", "le", "gt", "ge", "eq", "ne"):
    setattr(OddNumber, f"__{_name}__", _operation(_name, getattr(operator, _name), comparison=True))
OddNumber.__round__ = _operation("round", round)
OddNumber.__ceil__ = _operation("ceil", math.ceil)

# Every operation an OddNumber can fail in.
NUMBER_OPERATIONS = ("add", "sub", "mul", "truediv", "pow", "round", "ceil", "lt", "le", "gt", "ge", "eq", "ne", "bool")
