// The progression argument: parsed where it is text, then checked entry by entry (cold).
#include "odds/progression.hpp"

#include "common/calls.hpp"
#include "common/progression_text.hpp"
#include "odds/inputs.hpp"

namespace odds {
namespace {

using bv::Ref;

// The text as the strategy reads the host's form, each item then int(item).
Ref parse(const char* fname, PyObject* text) noexcept
{
    Ref entries = Ref::steal(PyList_New(0));
    Ref split = bv::name("split");
    Ref comma = bv::name(",");
    Ref strip = bv::name("strip");
    if (!entries || !split || !comma || !strip)
        return {};
    int read = bv::for_each_progression_item(text, split.get(), comma.get(), strip.get(), [&](PyObject* item) {
        Ref value = bv::call(reinterpret_cast<PyObject*>(&PyLong_Type), item);
        if (!value) {
            if (PyErr_ExceptionMatches(PyExc_ValueError)) {
                PyErr_Clear();
                PyErr_Format(PyExc_ValueError,
                             "%s(): progression %R is not whole numbers separated by commas: %R is not a whole "
                             "number",
                             fname, text, item);
            }
            return -1;
        }
        return PyList_Append(entries.get(), value.get());
    });
    return read < 0 ? Ref() : std::move(entries);
}

// A new list of the user's list or tuple, of its own items as the run reads a list (a
// subclass's __len__ and __getitem__ are not called: the run's concatenation does not call them
// either), taken in slices with a signal check between them: a copy of millions of entries takes
// a tenth of a second. A signal handler that changes the list meanwhile gets a copy of what each
// slice saw, never a read past its end.
Ref copy_entries(PyObject* sequence, Context& context) noexcept
{
    constexpr Py_ssize_t slice = 1 << 16;
    const bool list = PyList_Check(sequence);
    Ref entries = Ref::steal(PyList_New(0));
    for (Py_ssize_t from = 0; entries && from < (list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence));
         from += slice) {
        if (from > 0 && context.check_signals() < 0)
            return {};
        Ref part = Ref::steal(list ? PyList_GetSlice(sequence, from, from + slice)
                                   : PyTuple_GetSlice(sequence, from, from + slice));
        if (!part || PyList_SetSlice(entries.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, part.get()) < 0)
            return {};
    }
    return entries;
}

}  // namespace

Ref progression_entries(ModuleState& st, const char* fname, PyObject* progression, Context& context) noexcept
{
    Ref entries;
    if (PyUnicode_Check(progression)) {
        entries = parse(fname, progression);
    } else if (PyList_Check(progression) || PyTuple_Check(progression)) {
        entries = copy_entries(progression, context);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s() argument 'progression' must be a list of multipliers or text such as '2,2,3', "
                     "not %.200s",
                     fname, Py_TYPE(progression)->tp_name);
        return {};
    }
    if (!entries)
        return {};
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return {};
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
        if (context.object_step() < 0)
            return {};
        PyObject* entry = PyList_GET_ITEM(entries.get(), i);
        int real = is_real(st, entry);
        if (real < 0)
            return {};
        if (!real) {
            PyErr_Format(PyExc_TypeError,
                         "%s() argument 'progression' must hold real numbers, but progression[%zd] is %.200s", fname, i,
                         Py_TYPE(entry)->tp_name);
            return {};
        }
        int positive = PyObject_RichCompareBool(entry, zero.get(), Py_GT);
        if (positive < 0)
            return {};
        if (!positive) {
            PyErr_Format(PyExc_ValueError, "%s(): progression[%zd] must be greater than 0, not %R", fname, i, entry);
            return {};
        }
    }
    return entries;
}

}  // namespace odds
