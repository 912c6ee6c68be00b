// The installer's calls into the interpreter: names, attributes, modules and globals looked
// up as its own Python code would look them up, and calls with positional arguments.
#pragma once

#include "common/ref.hpp"

#include <initializer_list>

namespace installer {

using bv::Ref;

// An attribute or global name, interned.
inline Ref name(const char* text) noexcept { return Ref::steal(PyUnicode_InternFromString(text)); }

inline Ref attr(PyObject* obj, const char* attr_name) noexcept
{
    Ref key = name(attr_name);
    return key ? Ref::steal(PyObject_GetAttr(obj, key.get())) : Ref{};
}

inline Ref call(PyObject* callable, std::initializer_list<PyObject*> args) noexcept
{
    return Ref::steal(PyObject_Vectorcall(callable, args.begin(), args.size(), nullptr));
}

inline Ref call_method(PyObject* obj, const char* method, std::initializer_list<PyObject*> args) noexcept
{
    Ref bound = attr(obj, method);
    return bound ? call(bound.get(), args) : Ref{};
}

// A name as the module's own Python code would see it: module globals, then the built-ins.
inline Ref global(PyObject* module, const char* global_name) noexcept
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
    return builtins ? Ref::steal(PyObject_GetAttr(builtins.get(), key.get())) : Ref{};
}

// The attribute, or an empty Ref with no exception set when the object has no such attribute.
inline Ref optional_attr(PyObject* obj, const char* attr_name) noexcept
{
    Ref value = attr(obj, attr_name);
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError))
        PyErr_Clear();
    return value;
}

// The module, or an empty Ref with no exception set when the interpreter has no such module.
inline Ref optional_import(const char* module_name) noexcept
{
    Ref found = Ref::steal(PyImport_ImportModule(module_name));
    if (!found && PyErr_ExceptionMatches(PyExc_ImportError))
        PyErr_Clear();
    return found;
}

}  // namespace installer
