"""Odd objects get the interpreter's exceptions, never a crash, and no call leaks references."""
import gc
import sys

import pytest
from hypothesis import given, settings, strategies as st

import Belvane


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


def odd_numbers(integers):
    return st.one_of(
        st.none(), st.booleans(), integers, st.floats(),
        st.sampled_from([float("nan"), float("inf"), -float("inf"), -0.0]),
        st.builds(Raises), st.builds(failing_halfway), st.builds(BadItems, st.just({1: 2})),
    )


# Amounts come without texts and lists: a text or list times a large stake is a real allocation
# of that size, as in the interpreter, which only tests the machine's memory. A huge integer
# level makes 2 ** (Level - 2) as big as the interpreter would make it, so levels stay small.
odd_amounts = odd_numbers(st.one_of(st.integers(), st.integers(min_value=2**60), st.just(2**400), st.just(-(2**400))))
levels = odd_numbers(st.integers(-1000, 1000))
odd = st.one_of(
    odd_amounts, st.text(max_size=5), st.binary(max_size=5), st.lists(st.integers(), max_size=4),
    st.dictionaries(st.integers(), st.integers(), max_size=4), st.sampled_from(["Agressive", "Conservative"]),
)


def survives(fn, *args):
    try:
        fn(*args)
    except Exception:  # noqa: BLE001
        pass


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
def test_find_bet_amount_survives_odd_arguments(args):
    survives(Belvane.find_bet_amount, *args)


@settings(max_examples=1000, deadline=None)
@given(level=st.one_of(st.just(1), st.integers(-5, 70), levels), mode=st.sampled_from(["Agressive", "Conservative"]),
       rest=st.tuples(odd_amounts, odd_amounts, odd_amounts, odd_amounts))
def test_find_bet_amount_survives_odd_amounts_in_each_mode(level, mode, rest):
    prog, base_unit, balance, reference_balance = rest
    survives(Belvane.find_bet_amount, level, prog, base_unit, mode, balance, reference_balance)


@pytest.fixture
def form_file(tmp_path):
    path = tmp_path / "form_data.txt"
    path.write_text('{"Belvane_progs": "1, 2,3"}')
    return str(path)


def leak_cases(form_file, tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    bad = tmp_path / "bad.txt"
    bad.write_text("{")
    streets = {s: s % 5 for s in range(1, 13)}
    return [
        (Belvane.read_data_from_file, (form_file,)),
        (Belvane.read_data_from_file, (str(empty),)),
        (Belvane.read_data_from_file, (str(bad),)),
        (Belvane.read_data_from_file, (str(tmp_path / "missing"),)),
        (Belvane.process_data, ({"Belvane_progs": "1, 2,,3"},)),
        (Belvane.process_data, ({"Belvane_progs": "1,x"},)),
        (Belvane.process_data, ({},)),
        (Belvane.top_ten_streets, (streets,)),
        (Belvane.top_ten_streets, ({1: 2, 2: "x"},)),
        (Belvane.top_ten_streets, (BadItems({1: 2}),)),
        (Belvane.get_flat_numbers_from_streets, ([1, 12, 5, 2**70, 1.5],)),
        (Belvane.get_flat_numbers_from_streets, (failing_halfway(),)),
        (Belvane.find_bet_amount, (3, 3, 0.5, "Agressive", 90.5, 100)),
        (Belvane.find_bet_amount, (3, 3, 1, "Conservative", 95.5, 100)),
        (Belvane.find_bet_amount, (3, 3, 10**30, "Agressive", 0, 0)),
        (Belvane.find_bet_amount, (3, 3, 1, "Nope", 0, 0)),
        (Belvane.find_bet_amount, (3, 3, "1", "Agressive", 0, 0)),
        (Belvane.find_bet_amount, (3, 3, 1)),
    ]


def test_no_reference_leaks(form_file, tmp_path):
    for fn, args in leak_cases(form_file, tmp_path):
        def call():
            try:
                return fn(*args)
            except Exception:  # noqa: BLE001
                return None

        for _ in range(20):
            call()
        gc.collect()
        before = [sys.getrefcount(a) for a in args]
        blocks = sys.getallocatedblocks()
        results = [call() for _ in range(2000)]
        del results
        gc.collect()
        assert [sys.getrefcount(a) for a in args] == before, fn.__name__
        # pymalloc counts live blocks; under the sanitizers' malloc it reports nothing.
        if blocks:
            assert sys.getallocatedblocks() - blocks < 200, (fn.__name__, args)


def test_results_are_owned_by_the_caller_alone():
    result = Belvane.get_flat_numbers_from_streets([1, 2])
    assert sys.getrefcount(result) == 2
    result = Belvane.top_ten_streets({1: 1, 2: 2})
    assert sys.getrefcount(result) == 2
