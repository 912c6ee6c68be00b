// The progression text of the host's form, read one way wherever it is read: the live run's
// own reading of the saved form and the odds of that run.
#pragma once

#include "common/ref.hpp"

namespace bv {

// text.split(comma), each item stripped, the empty ones skipped, and take(stripped) for each of
// the others in order; `split`, `comma` and `strip` are the str objects "split", "," and
// "strip". False with an exception where a step or take() fails.
template <class Take>
bool for_each_progression_item(PyObject* text, PyObject* split, PyObject* comma, PyObject* strip,
                               Take&& take) noexcept
{
    Ref split_method = Ref::steal(PyObject_GetAttr(text, split));
    Ref items = split_method ? Ref::steal(PyObject_CallOneArg(split_method.get(), comma)) : Ref();
    Ref it = items ? Ref::steal(PyObject_GetIter(items.get())) : Ref();
    if (!it)
        return false;
    while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
        Ref strip_method = Ref::steal(PyObject_GetAttr(item.get(), strip));
        Ref stripped = strip_method ? Ref::steal(PyObject_CallNoArgs(strip_method.get())) : Ref();
        int keep = stripped ? PyObject_IsTrue(stripped.get()) : -1;
        if (keep < 0)
            return false;
        if (keep && !take(stripped.get()))
            return false;
    }
    return !PyErr_Occurred();
}

}  // namespace bv
