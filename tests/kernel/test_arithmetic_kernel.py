"""The arithmetic kernel (common/) against the interpreter: each operation on ints and floats
gives the interpreter's value, type and error, computed on the machine where the kernel can
and on the objects where it cannot."""

import math
import operator

import native_build
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st


@pytest.fixture(scope="module")
def kernel():
    return native_build.load("tests/kernel", "kernel_probe")


PYTHON = {
    "add": operator.add,
    "sub": operator.sub,
    "mul": operator.mul,
    "truediv": operator.truediv,
    "pow": operator.pow,
    "lt": operator.lt,
    "le": operator.le,
    "eq": operator.eq,
    "ne": operator.ne,
    "gt": operator.gt,
    "ge": operator.ge,
}


def outcome(fn, *args):
    """A value as its type and its exact digits (a float's sign too), or the exception's type."""
    try:
        value = fn(*args)
    except Exception as e:  # noqa: BLE001 - the kernel has to raise the same
        return type(e)
    if isinstance(value, float):
        return float, value.hex(), math.copysign(1, value)
    return type(value), hex(value)


# Around every edge the kernel has: 2**53 for ints, the doubles' range, the fast rounding's
# bounds, halves at the third decimal, and signed zeros.
EDGE_INTS = st.sampled_from(
    [
        0,
        1,
        -1,
        2,
        3,
        10,
        12,
        30,
        100,
        2**52,
        2**53 - 1,
        2**53,
        2**53 + 1,
        2**53 + 2,
        -(2**53),
        2**62,
        2**63 - 1,
        2**63,
        2**64 + 2**12,
        2**100,
        2**1023,
        2**1024,
        3 * 2**1000,
        10**22,
        10**400,
        -(2**1023),
    ]
)
EDGE_FLOATS = st.sampled_from(
    [
        0.0,
        -0.0,
        0.1,
        0.5,
        2.675,
        0.125,
        -1.005,
        1e13,
        9999999999999.995,
        2.0**44,
        2**51 / 100,
        2**52 / 100,
        2.0**52,
        2.0**52 - 0.5,
        2.0**53,
        2.0**53 + 2,
        1.7976931348623157e308,
        5e-324,
        math.inf,
        -math.inf,
        math.nan,
    ]
)
INTS = st.one_of(
    st.integers(-(10**6), 10**6),
    st.integers(-(2**64), 2**64),
    EDGE_INTS,
    EDGE_INTS.flatmap(lambda n: st.integers(n - 3, n + 3)),
)
FLOATS = st.one_of(
    st.floats(),
    EDGE_FLOATS,
    st.integers(-(10**9), 10**9).map(lambda n: n / 1000),
    st.integers(-(10**15), 10**15).map(lambda n: (n + 0.5) / 100),
)
NUMBERS = st.one_of(INTS, FLOATS)


@pytest.mark.slow
@settings(max_examples=4000, deadline=None)
@given(st.sampled_from(["add", "sub", "mul", "truediv", "lt", "le", "eq", "ne", "gt", "ge"]), NUMBERS, NUMBERS)
@example("add", 2**53, 1)
@example("mul", 0, -5)
@example("truediv", 0, -5)
@example("sub", -0.0, 0)
def test_operations_match_the_interpreter(kernel, name, a, b):
    assert outcome(lambda: kernel.apply(name, a, b)[0]) == outcome(PYTHON[name], a, b), (name, a, b)


@settings(max_examples=1500, deadline=None)
@given(st.one_of(INTS.filter(lambda n: abs(n) < 2**70), FLOATS), st.integers(-3, 1100))
@example(2, 1023)
@example(2, 1024)
@example(-3, 33)
def test_powers_match_the_interpreter(kernel, base, exponent):
    assert outcome(lambda: kernel.apply("pow", base, exponent)[0]) == outcome(operator.pow, base, exponent), (
        base,
        exponent,
    )


@pytest.mark.slow
@settings(max_examples=6000, deadline=None)
@given(
    st.one_of(
        NUMBERS, FLOATS.map(lambda x: math.nextafter(x, math.inf)), FLOATS.map(lambda x: math.nextafter(x, -math.inf))
    )
)
def test_round_to_cents_matches_the_built_in(kernel, x):
    assert outcome(lambda: kernel.round2(x)[0]) == outcome(round, x, 2), x


@given(NUMBERS)
def test_amounts_are_the_ints_and_floats_a_double_holds(kernel, x):
    def holds(n):
        try:
            return float(n) == n
        except OverflowError:
            return False

    amount = kernel.amount(x)
    if isinstance(x, float) or holds(x):
        assert amount == (float(x), isinstance(x, int)) or (math.isnan(x) and math.isnan(amount[0]))
    else:
        assert amount is None


class Amount(float):
    """A float the kernel does not treat as a machine number."""


@pytest.mark.parametrize(
    "name, a, b, on_machine",
    [
        ("add", 1, 2, True),
        ("add", 2**53 - 1, 1, True),
        ("add", 2**53, 1, False),  # 2**53 + 1: no double holds it
        ("add", 2**53, 2, True),
        ("sub", -(2**53), 1, False),
        ("mul", 2**52, 3, True),
        ("mul", 2**52 + 1, 3, False),
        ("mul", 2**1023, 2, False),  # beyond the doubles
        ("mul", 1.5, 2**1023, True),  # a float product: inf, as the interpreter gives it
        ("truediv", 1, 0, False),  # ZeroDivisionError, from the objects
        ("truediv", 1, 3, True),
        ("pow", 2, 1023, True),
        ("pow", 2, 1024, False),
        ("pow", 2, -1, False),  # a float power
        ("pow", 2.0, 3, False),
        ("add", 10**400, 1, False),  # an int no double holds
        ("add", Amount(1.5), 1, False),  # a subclass computes with its own operators
        ("add", True, 1, False),
    ],
)
def test_where_the_machine_hands_over(kernel, name, a, b, on_machine):
    expected = outcome(PYTHON[name], a, b)
    assert outcome(lambda: kernel.apply(name, a, b)[0]) == expected
    if not isinstance(expected, type):  # an error has no machine result to tell
        assert kernel.apply(name, a, b)[1] is on_machine


@pytest.mark.parametrize(
    "x, on_machine",
    [
        (2.675, True),
        (-0.004, True),
        (5, True),
        (2**60, True),
        (2**60 + 1, False),
        (2**51 / 100 - 0.01, True),
        (2**51 / 100, False),
        (3e13 + 0.37, False),
        (2.0**52 - 0.5, False),  # the built-in itself
        (2.0**52, True),
        (1e300, True),
        (math.inf, True),
        (math.nan, True),
        (Amount(2.675), False),
    ],
)
def test_where_rounding_hands_over(kernel, x, on_machine):
    value, machine = kernel.round2(x)
    assert machine is on_machine
    assert outcome(lambda: value) == outcome(round, x, 2)
