"""A real number whose every operation is logged and any one of which can be made to raise, for
the tests of what reaches the caller when a number's own operation fails."""

import math
import numbers
from fractions import Fraction


class Tripped(Exception):
    """The error a Tripwire raises."""


class Wiring:
    """What the Tripwires do: the operations performed so far by name, in order, and the one
    (name, occurrence) that raises `error` instead."""

    def __init__(self):
        self.log = []
        self.armed = None
        self.error = None

    def use(self, name):
        self.log.append(name)
        if self.armed == (name, self.log.count(name)):
            self.error = Tripped(f"{name} #{self.armed[1]}")
            raise self.error


WIRING = Wiring()


class Verdict:
    """A comparison's result: its truth is an operation too."""

    def __init__(self, value):
        self.value = value

    def __bool__(self):
        WIRING.use("bool")
        return self.value


def value_of(x):
    return x.value if isinstance(x, Tripwire) else x


def wrapped(x):
    return Tripwire(x) if isinstance(x, (int, Fraction)) and not isinstance(x, bool) else x


def arithmetic(name, op):
    def method(self, *args):
        WIRING.use(name)
        return wrapped(op(self.value, *map(value_of, args)))

    method.__name__ = f"__{name}__"
    return method


def comparison(name, op):
    def method(self, other):
        WIRING.use(name)
        return Verdict(op(self.value, value_of(other)))

    return method


class Tripwire(numbers.Real):
    """A rational number as a numbers.Real of its own (so the odds compute on the objects), whose
    operations each note their name in WIRING and raise where it is armed."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = Fraction(value)

    def __repr__(self):
        return f"Tripwire({self.value})"

    __add__ = arithmetic("add", lambda a, b: a + b)
    __radd__ = arithmetic("add", lambda a, b: b + a)
    __sub__ = arithmetic("sub", lambda a, b: a - b)
    __rsub__ = arithmetic("sub", lambda a, b: b - a)
    __mul__ = arithmetic("mul", lambda a, b: a * b)
    __rmul__ = arithmetic("mul", lambda a, b: b * a)
    __truediv__ = arithmetic("truediv", lambda a, b: a / b)
    __rtruediv__ = arithmetic("truediv", lambda a, b: b / a)
    __floordiv__ = arithmetic("floordiv", lambda a, b: a // b)
    __rfloordiv__ = arithmetic("floordiv", lambda a, b: b // a)
    __mod__ = arithmetic("mod", lambda a, b: a % b)
    __rmod__ = arithmetic("mod", lambda a, b: b % a)
    __pow__ = arithmetic("pow", lambda a, b: a**b)
    __rpow__ = arithmetic("pow", lambda a, b: b**a)
    __neg__ = arithmetic("neg", lambda a: -a)
    __pos__ = arithmetic("pos", lambda a: +a)
    __abs__ = arithmetic("abs", abs)
    __trunc__ = arithmetic("trunc", math.trunc)
    __floor__ = arithmetic("floor", math.floor)
    __ceil__ = arithmetic("ceil", math.ceil)
    __round__ = arithmetic("round", lambda a, n=None: round(a, n))
    __lt__ = comparison("lt", lambda a, b: a < b)
    __le__ = comparison("le", lambda a, b: a <= b)
    __gt__ = comparison("gt", lambda a, b: a > b)
    __ge__ = comparison("ge", lambda a, b: a >= b)
    __eq__ = comparison("eq", lambda a, b: a == b)
    __ne__ = comparison("ne", lambda a, b: a != b)

    def __float__(self):
        WIRING.use("float")
        return float(self.value)

    def __hash__(self):
        WIRING.use("hash")
        return hash(self.value)
