// The progression text of the host's form, read one way wherever it is read: the live run's
// own reading of the saved form and the odds of that run.
#pragma once

#include "common/calls.hpp"
#include "common/signal_ticker.hpp"

namespace bv {

// text.split(comma), each item stripped, the empty ones skipped, and take(stripped) for each of
// the others in order; `split`, `comma` and `strip` are the str objects "split", "," and
// "strip". take() answers 0, or -1 with an exception; so does the whole reading. A text of millions of items
// stops at Ctrl-C: a str is split as it is read, item by item, into the items of its own
// (built-in) split; any other text is split by its own split first.
template <class Take>
[[nodiscard]] int for_each_progression_item(PyObject* text, PyObject* split, PyObject* comma, PyObject* strip,
                                            Take&& take) noexcept
{
    SignalTicker<256> interrupts;
    auto read = [&](PyObject* item) {
        if (interrupts.tick() < 0)
            return -1;
        Ref stripped = call_method(item, strip);
        int keep = stripped ? PyObject_IsTrue(stripped.get()) : -1;
        return keep <= 0 ? keep : take(stripped.get());
    };
    if (PyUnicode_CheckExact(text)) {
        const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
        for (Py_ssize_t start = 0;;) {
            Py_ssize_t end = PyUnicode_Find(text, comma, start, length, 1);
            if (end == -2)
                return -1;
            Ref item = Ref::steal(PyUnicode_Substring(text, start, end < 0 ? length : end));
            if (!item || read(item.get()) < 0)
                return -1;
            if (end < 0)
                return 0;
            start = end + PyUnicode_GET_LENGTH(comma);
        }
    }
    Ref items = call_method(text, split, comma);
    Ref it = items ? Ref::steal(PyObject_GetIter(items.get())) : Ref();
    if (!it)
        return -1;
    while (Ref item = Ref::steal(PyIter_Next(it.get())))
        if (read(item.get()) < 0)
            return -1;
    return PyErr_Occurred() ? -1 : 0;
}

}  // namespace bv
