// The interpreter's own round (and math.prod), which the machine arithmetic of common/amount.hpp
// stands for. Each is found in its module's table of functions, not under its name: a host may
// have put another `round` there before a module loaded, and that one must then be called, never
// stood in for.
#pragma once

#include "common/ref.hpp"

#include <cstring>

namespace bv {

// A new reference to the function `name` of the built-in module `module_name`: the object
// under the name while it is that very function, else a new function object of the same entry
// (never identical to a replacement, so the fast paths keep away from it). Null with an
// exception.
inline Ref module_function(const char* module_name, const char* name) noexcept
{
    Ref module = Ref::steal(PyImport_ImportModule(module_name));
    if (!module)
        return {};
    PyModuleDef* def = PyModule_GetDef(module.get());
    PyMethodDef* entry = def ? def->m_methods : nullptr;
    while (entry && entry->ml_name && std::strcmp(entry->ml_name, name) != 0)
        ++entry;
    if (!entry || !entry->ml_name) {
        PyErr_Format(PyExc_ImportError, "the built-in %s.%s is missing", module_name, name);
        return {};
    }
    PyObject* named = PyDict_GetItemString(PyModule_GetDict(module.get()), name);
    if (named && PyCFunction_Check(named) && PyCFunction_GET_FUNCTION(named) == entry->ml_meth
        && PyCFunction_GET_SELF(named) == module.get())
        return Ref::borrow(named);
    return Ref::steal(PyCFunction_NewEx(entry, module.get(), nullptr));
}

inline Ref builtin_round() noexcept { return module_function("builtins", "round"); }

}  // namespace bv
