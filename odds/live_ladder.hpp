// The live run's stake ladder on the Python objects, with their own operators, `round` and
// math.prod: round(10 * base_unit, 2) at the base level (counter -1), and from level 0 on
// round((10 * base_unit) * math.prod([prog[counter], ..., prog[0]]), 2), each computed anew as
// the run computes it at the loss that reaches the level.
#pragma once

#include "common/ref.hpp"
#include "common/round2_call.hpp"
#include "odds/chain.hpp"
#include "odds/live_chain.hpp"

#include <cstddef>

namespace odds {

class LiveObjectLadder {
public:
    // All borrowed; `progression` is the user's list, to which the run appends its 1000 entries 2.
    LiveObjectLadder(PyObject* base_unit, PyObject* round, PyObject* prod) noexcept
        : base_unit_(base_unit), round_(round), prod_(prod)
    {
    }

    [[nodiscard]] Step init(PyObject* progression) noexcept
    {
        ten_ = bv::Ref::steal(PyLong_FromLong(10));
        bv::Ref two = bv::Ref::steal(PyLong_FromLong(2));
        bv::Ref twos = bv::Ref::steal(PyList_New(static_cast<Py_ssize_t>(appended_levels)));
        if (!ten_ || !two || !twos)
            return Step::error;
        for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(appended_levels); ++i)
            PyList_SET_ITEM(twos.get(), i, Py_NewRef(two.get()));
        reversed_prog_ = bv::Ref::steal(PyNumber_Add(progression, twos.get()));
        return reversed_prog_ && PyList_Reverse(reversed_prog_.get()) == 0 ? Step::ok : Step::error;
    }

    // The stake at counter k - 1: a new reference, or null with the run's exception (an
    // IndexError past the progression's end).
    [[nodiscard]] bv::Ref stake(std::size_t k) const noexcept
    {
        bv::Ref raw = bv::Ref::steal(PyNumber_Multiply(ten_.get(), base_unit_));
        if (raw && k > 0) {
            const Py_ssize_t levels = PyList_GET_SIZE(reversed_prog_.get());
            if (k > static_cast<std::size_t>(levels)) {
                static_cast<void>(past_the_progression(static_cast<std::size_t>(levels)));
                return {};
            }
            // A long progression's products can take long.
            if (PyErr_CheckSignals() < 0)
                return {};
            // prog[k - 1], ..., prog[0]: a new list, as the run hands math.prod.
            const auto from = levels - static_cast<Py_ssize_t>(k);
            bv::Ref entries = bv::Ref::steal(PyList_GetSlice(reversed_prog_.get(), from, levels));
            bv::Ref product = entries ? bv::Ref::steal(PyObject_CallOneArg(prod_, entries.get())) : bv::Ref();
            raw = product ? bv::Ref::steal(PyNumber_Multiply(raw.get(), product.get())) : bv::Ref();
        }
        return raw ? bv::call_round2(round_, raw.get()) : bv::Ref();
    }

private:
    PyObject* base_unit_;
    PyObject* round_;
    PyObject* prod_;
    bv::Ref ten_;
    bv::Ref reversed_prog_;  // the progression, then 1000 entries 2, from the last to the first
};

}  // namespace odds
