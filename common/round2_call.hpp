// round(x, 2) through the `round` in use: the one call that every generic path, and every
// value outside the machine rounding's fast forms, makes.
#pragma once

#include "common/ref.hpp"

namespace bv {

// A new reference to round(x, 2), or null with its exception.
inline Ref call_round2(PyObject* round, PyObject* x) noexcept
{
    Ref fn = Ref::borrow(round);  // held: the call may drop the last other reference
    Ref two = Ref::steal(PyLong_FromLong(2));
    if (!two)
        return {};
    PyObject* argv[] = {x, two.get()};
    return Ref::steal(PyObject_Vectorcall(fn.get(), argv, 2, nullptr));
}

}  // namespace bv
