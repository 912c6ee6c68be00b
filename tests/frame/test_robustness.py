"""Odd objects get the interpreter's exceptions, never a crash, and results are the caller's alone."""

import sys

import Belvane
from hypothesis import given, settings
from hypothesis import strategies as st
from odd_objects import BadItems, Raises, failing_halfway
from run_reference import find_bet_amount as reference


def odd_numbers(integers):
    return st.one_of(
        st.none(),
        st.booleans(),
        integers,
        st.floats(),
        st.sampled_from([float("nan"), float("inf"), -float("inf"), -0.0]),
        st.builds(Raises),
        st.builds(failing_halfway),
        st.builds(BadItems, st.just({1: 2})),
    )


# Amounts come without texts and lists: a text or list times a large stake is a real allocation
# of that size, as in the interpreter, which only tests the machine's memory. A huge integer
# level makes 2 ** (Level - 2) as big as the interpreter would make it, so levels stay small.
odd_amounts = odd_numbers(st.one_of(st.integers(), st.integers(min_value=2**60), st.just(2**400), st.just(-(2**400))))
levels = odd_numbers(st.integers(-1000, 1000))
odd = st.one_of(
    odd_amounts,
    st.text(max_size=5),
    st.binary(max_size=5),
    st.lists(st.integers(), max_size=4),
    st.dictionaries(st.integers(), st.integers(), max_size=4),
    st.sampled_from(["Agressive", "Conservative"]),
)


def outcome(fn, *args):
    """What a call gives: ("returned", value) or ("raised", exception type). A SystemError is a
    C-level mistake of the module, never the interpreter's answer to an odd argument."""
    try:
        return "returned", fn(*args)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001
        return "raised", type(e)


def survives(fn, *args):
    outcome(fn, *args)


def same_as_reference(*args):
    """find_bet_amount gives what its rule written in Python gives: the same value of the same
    type, or the same exception."""
    got, expected = outcome(Belvane.find_bet_amount, *args), outcome(reference, *args)
    if got[0] == expected[0] == "returned":
        a, b = got[1], expected[1]
        assert type(a) is type(b) and (a == b or (a != a and b != b)), (args, a, b)
    else:
        assert got == expected, args


@settings(max_examples=300, deadline=None)
@given(arg=odd)
def test_small_callables_survive_odd_arguments(arg):
    for name in ("process_data", "top_ten_streets", "get_flat_numbers_from_streets"):
        survives(getattr(Belvane, name), arg)


# An integer is a file descriptor to the interpreter's os.stat and open: reading the test's own
# descriptors would block or close them, so paths are fuzzed without integers.
@settings(max_examples=300, deadline=None)
@given(arg=st.one_of(odd, st.just("\0"), st.just("/nonexistent/x")).filter(lambda a: not isinstance(a, int)))
def test_read_data_from_file_survives_odd_paths(arg):
    survives(Belvane.read_data_from_file, arg)


@settings(max_examples=1000, deadline=None)
@given(args=st.tuples(levels, odd_amounts, odd_amounts, odd, odd_amounts, odd_amounts))
def test_find_bet_amount_is_its_rule_on_odd_arguments(args):
    same_as_reference(*args)


@settings(max_examples=1000, deadline=None)
@given(
    level=st.one_of(st.just(1), st.integers(-5, 70), levels),
    mode=st.sampled_from(["Agressive", "Conservative"]),
    rest=st.tuples(odd_amounts, odd_amounts, odd_amounts, odd_amounts),
)
def test_find_bet_amount_is_its_rule_on_odd_amounts_in_each_mode(level, mode, rest):
    prog, base_unit, balance, reference_balance = rest
    same_as_reference(level, prog, base_unit, mode, balance, reference_balance)


def test_results_are_owned_by_the_caller_alone():
    result = Belvane.get_flat_numbers_from_streets([1, 2])
    assert sys.getrefcount(result) == 2
    result = Belvane.top_ten_streets({1: 1, 2: 2})
    assert sys.getrefcount(result) == 2
