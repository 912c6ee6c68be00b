// The module's named tuple results.
#include "odds/results.hpp"

#include "common/calls.hpp"

namespace odds {

using bv::Ref;

// Builds the module's result types through Python's collections.namedtuple and fills instances of
// them from C++ references. A table of names and docs, closed by a null name, is walked twice:
// first to collect the field names for the factory, then to document each field on the finished
// type. Instances take their items by position, so callers must pass them in the table's order.
Ref named_tuple_type(const char* name, const char* doc, const Field* fields) noexcept
{
    Ref collections = Ref::steal(PyImport_ImportModule("collections"));
    Ref names = Ref::steal(PyList_New(0));
    if (!collections || !names)
        return {};
    for (const Field* f = fields; f->name; ++f) {
        Ref field = Ref::steal(PyUnicode_FromString(f->name));
        if (!field || PyList_Append(names.get(), field.get()) < 0)
            return {};
    }
    Ref factory = bv::attr(collections.get(), "namedtuple");
    Ref type_name = Ref::steal(PyUnicode_FromString(name));
    Ref module_name = Ref::steal(PyUnicode_FromString("belvane_odds"));
    Ref kwnames = Ref::steal(Py_BuildValue("(s)", "module"));
    if (!factory || !type_name || !module_name || !kwnames)
        return {};
    // kwnames holds one name, so the last argument goes in as module= and the two before it stay
    // positional. Without it, namedtuple would take the type's __module__ from whichever Python
    // frame is calling.
    Ref type = bv::call_kw(factory.get(), kwnames.get(), type_name.get(), names.get(), module_name.get());
    Ref text = type ? Ref::steal(PyUnicode_FromString(doc)) : Ref();
    if (!text || PyObject_SetAttrString(type.get(), "__doc__", text.get()) < 0)
        return {};
    // Read from the type rather than from an instance, a field name gives its descriptor, whose
    // __doc__ can be written.
    for (const Field* f = fields; f->name; ++f) {
        Ref getter = bv::attr(type.get(), f->name);
        Ref text = Ref::steal(PyUnicode_FromString(f->doc));
        if (!getter || !text || PyObject_SetAttrString(getter.get(), "__doc__", text.get()) < 0)
            return {};
    }
    return type;
}

PyObject* named_result(PyObject* type, Ref* items, Py_ssize_t n) noexcept
{
    // Every item is checked before one is released, so on this exit the caller's references still
    // own them all. The exception is the one left by the failed conversion.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!items[i])
            return nullptr;
    Ref values = Ref::steal(PyTuple_New(n));
    if (!values)
        return nullptr;
    // PyTuple_SET_ITEM steals a reference, which release() gives up.
    for (Py_ssize_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(values.get(), i, items[i].release());
    // What the type's _make does: tuple.__new__(type, values), without a Python-level call.
    Ref args = Ref::steal(PyTuple_Pack(1, values.get()));
    // tuple.__new__ takes a single iterable, hence the outer 1-tuple: three values arrive as ((a,
    // b, c),). It does not compare n with the number of fields, so the caller must.
    return args ? PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(type), args.get(), nullptr) : nullptr;
}

}  // namespace odds
