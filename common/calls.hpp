// Calls into the interpreter as the modules' own Python code would make them: names,
// attributes, modules and globals looked up, calls with positional and keyword arguments, and
// the truth of a comparison. Every result is a Ref, empty with the exception set.
#pragma once

#include "common/ref.hpp"

#include <array>
#include <cstring>

namespace bv {

// An attribute or global name, interned.
[[nodiscard]] inline Ref name(const char* text) noexcept { return Ref::steal(PyUnicode_InternFromString(text)); }

// obj.name
[[nodiscard]] inline Ref attr(PyObject* obj, PyObject* attr_name) noexcept
{
    return Ref::steal(PyObject_GetAttr(obj, attr_name));
}
[[nodiscard]] inline Ref attr(PyObject* obj, const char* attr_name) noexcept
{
    Ref key = name(attr_name);
    return key ? attr(obj, key.get()) : Ref{};
}

// The attribute, or an empty Ref with no exception set when the object has no such attribute.
[[nodiscard]] inline Ref optional_attr(PyObject* obj, const char* attr_name) noexcept
{
    Ref value = attr(obj, attr_name);
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError))
        PyErr_Clear();
    return value;
}

// The module, or an empty Ref with no exception set when the interpreter has no such module.
[[nodiscard]] inline Ref optional_import(const char* module_name) noexcept
{
    Ref found = Ref::steal(PyImport_ImportModule(module_name));
    if (!found && PyErr_ExceptionMatches(PyExc_ImportError))
        PyErr_Clear();
    return found;
}

// A name as a module's own Python code would see it: module globals, then the built-ins.
[[nodiscard]] inline Ref global(PyObject* module, const char* global_name) noexcept
{
    Ref key = name(global_name);
    if (!key)
        return {};
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module), key.get());
    if (found)
        return Ref::borrow(found);
    if (PyErr_Occurred())
        return {};
    Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
    return builtins ? attr(builtins.get(), key.get()) : Ref{};
}

// fn(*args), positional arguments only.
template <class... Args>
[[nodiscard]] Ref call(PyObject* fn, Args... args) noexcept
{
    std::array<PyObject*, sizeof...(Args) + 1> argv{nullptr, args...};
    return Ref::steal(
        PyObject_Vectorcall(fn, argv.data() + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// fn(), the call that PyObject_Vectorcall(fn, nullptr, 0, nullptr) makes, on `tstate`, the
// calling thread's own state, which a loop of calls takes once: the callable's vectorcall
// entry, read at each call as the interpreter reads it, or its tp_call, and the result checked
// as the interpreter checks it. A new reference, or null with the exception.
[[nodiscard]] inline PyObject* call_no_args(PyThreadState* tstate, PyObject* fn) noexcept
{
    PyTypeObject* type = Py_TYPE(fn);
    vectorcallfunc entry = nullptr;
    if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_VECTORCALL))
        std::memcpy(&entry, reinterpret_cast<char*>(fn) + type->tp_vectorcall_offset, sizeof(entry));
    if (!entry)
        return _PyObject_MakeTpCall(tstate, fn, nullptr, 0, nullptr);
    PyObject* result = entry(fn, nullptr, 0, nullptr);
    // The interpreter's check, which gives a sound result back as it is.
    if (result && !tstate->current_exception) [[likely]]
        return result;
    return _Py_CheckFunctionResult(tstate, fn, result, nullptr);
}

// fn(*args) with the last len(kwnames) arguments passed as keywords of those names.
template <class... Args>
[[nodiscard]] Ref call_kw(PyObject* fn, PyObject* kwnames, Args... args) noexcept
{
    std::array<PyObject*, sizeof...(Args) + 1> argv{nullptr, args...};
    size_t positional = sizeof...(Args) - static_cast<size_t>(PyTuple_GET_SIZE(kwnames));
    return Ref::steal(PyObject_Vectorcall(fn, argv.data() + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// obj.name(*args): the attribute looked up, then called; `method` as attr takes it, an
// interned str or a C string.
template <class Name, class... Args>
[[nodiscard]] Ref call_method(PyObject* obj, Name method, Args... args) noexcept
{
    Ref fn = attr(obj, method);
    return fn ? call(fn.get(), args...) : Ref{};
}

// The truth of `a <op> b` as an `if` sees it: 1, 0, or -1 with an exception.
[[nodiscard]] inline int compare(PyObject* a, PyObject* b, int op) noexcept
{
    Ref result = Ref::steal(PyObject_RichCompare(a, b, op));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

}  // namespace bv
