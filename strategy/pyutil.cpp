// Python statement semantics shared by the callables.
#include "strategy/pyutil.hpp"

#include "common/pending_error.hpp"

namespace belvane {

// On failure, the slots filled so far keep their values, so a caller reads `out` only after a 0.
int unpack(PyObject* obj, Ref* out, int n) noexcept
{
    // Only exact tuples and lists are read directly, since a subclass may define its own __iter__.
    // A wrong size falls through to the iterator, where the error is worded.
    if ((PyTuple_CheckExact(obj) || PyList_CheckExact(obj)) && Py_SIZE(obj) == n) {
        PyObject** items = PySequence_Fast_ITEMS(obj);
        for (int i = 0; i < n; ++i)
            out[i] = Ref::borrow(items[i]);
        return 0;
    }
    Ref it = Ref::steal(PyObject_GetIter(obj));
    if (!it) {
        // A TypeError raised by the object's own __iter__ passes through unchanged; only a type
        // that offers no iteration gets the unpacking message.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(obj)->tp_iter && !PySequence_Check(obj))
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(obj)->tp_name);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = Ref::steal(PyIter_Next(it.get()));
        if (!out[i]) {
            // Null means either exhaustion or an error from the iterator, and only exhaustion
            // becomes a ValueError: two values for n = 3 stop at i = 2, "expected 3, got 2".
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", n, i);
            return -1;
        }
    }
    // One step past `n` tells an exact fit from a surplus.
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (!extra)
        return PyErr_Occurred() ? -1 : 0;
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj) || PyDict_CheckExact(obj)) {
        Py_ssize_t size = PyDict_CheckExact(obj) ? PyDict_Size(obj) : Py_SIZE(obj);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d, got %zd)", n, size);
    } else {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)", n);
    }
    return -1;
}

Ref lookup_special(PyObject* obj, PyObject* name) noexcept
{
    // The lookup on the type skips the instance's own attributes and sets no exception on a miss.
    PyObject* attr = _PyType_Lookup(Py_TYPE(obj), name);
    if (!attr)
        return {};
    descrgetfunc get = Py_TYPE(attr)->tp_descr_get;
    if (!get)
        return Ref::borrow(attr);
    return Ref::steal(get(attr, obj, reinterpret_cast<PyObject*>(Py_TYPE(obj))));
}

int with_enter(PyObject* manager, PyObject* enter_name, PyObject* exit_name, Ref& entered, Ref& exit) noexcept
{
    Ref enter = lookup_special(manager, enter_name);
    if (!enter) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol",
                         Py_TYPE(manager)->tp_name);
        return -1;
    }
    // Looked up before __enter__ runs, so a manager without __exit__ is never entered.
    exit = lookup_special(manager, exit_name);
    if (!exit) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_TypeError,
                         "'%.200s' object does not support the context manager protocol (missed __exit__ method)",
                         Py_TYPE(manager)->tp_name);
        return -1;
    }
    entered = Ref::steal(PyObject_CallNoArgs(enter.get()));
    return entered ? 0 : -1;
}

Ref with_exit(PyObject* exit, Ref result) noexcept
{
    if (result) {
        // After a body that succeeded, the value __exit__ returns is ignored; only its failure
        // counts.
        Ref done = call(exit, Py_None, Py_None, Py_None);
        if (!done)
            return {};
        return result;
    }
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "a with statement's body failed without an exception");
        return {};
    }
    // The body's exception, kept aside while __exit__ sees it: raised again unless __exit__
    // suppresses it, the context of __exit__'s own failure.
    bv::PendingError failure;
    PyObject* raised = failure.get();
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(raised)));
    Ref tb = Ref::steal(PyException_GetTraceback(raised));
    Ref suppress = call(exit, type.get(), raised, tb ? tb.get() : Py_None);
    // The truth test can itself raise, and -1 covers that as well as a failed call.
    int truth = suppress ? PyObject_IsTrue(suppress.get()) : -1;
    if (truth < 0) {
        failure.chain_under();
        return {};
    }
    if (!truth)
        return {};
    // Without this the exception would be raised again; None, being non-null, tells the caller
    // that the statement succeeded.
    failure.handled();
    return Ref::borrow(Py_None);
}

}  // namespace belvane
