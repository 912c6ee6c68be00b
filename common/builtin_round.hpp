// The interpreter's own round, which the machine rounding of common/amount.hpp stands for.
// It is found in the builtins module's table of functions, not under its name: a host may have
// put another `round` there before a module loaded, and that one must then be called, never
// stood in for.
#pragma once

#include "common/ref.hpp"

#include <cstring>

namespace bv {

// A new reference to the built-in round: the object under the name while it is that very
// function, else a new function object of the same entry (never identical to a replacement,
// so the fast paths keep away from it). Null with an exception.
inline Ref builtin_round() noexcept
{
    Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
    if (!builtins)
        return {};
    PyModuleDef* def = PyModule_GetDef(builtins.get());
    PyMethodDef* entry = def ? def->m_methods : nullptr;
    while (entry && entry->ml_name && std::strcmp(entry->ml_name, "round") != 0)
        ++entry;
    if (!entry || !entry->ml_name) {
        PyErr_SetString(PyExc_ImportError, "the built-in round is missing");
        return {};
    }
    PyObject* named = PyDict_GetItemString(PyModule_GetDict(builtins.get()), "round");
    if (named && PyCFunction_Check(named) && PyCFunction_GET_FUNCTION(named) == entry->ml_meth
        && PyCFunction_GET_SELF(named) == builtins.get())
        return Ref::borrow(named);
    return Ref::steal(PyCFunction_NewEx(entry, builtins.get(), nullptr));
}

}  // namespace bv
