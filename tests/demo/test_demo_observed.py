"""The wrapper that the demo puts in place of a strategy module's global for a while."""

import types

import pytest

from demo.observed import observing


def test_calls_are_seen_on_their_way_and_the_original_is_put_back_even_after_an_error():
    def double(x):
        return 2 * x

    module = types.SimpleNamespace(double=double)
    seen = []
    with pytest.raises(KeyError):
        with observing(module, "double", lambda args, value: seen.append((args, value))):
            assert module.double(3) == 6
            raise KeyError("the block fails")
    assert seen == [((3,), 6)]
    assert module.double is double
