// Small pieces of Python's own statement semantics (calls, unpacking, `with`), written once so
// that every callable behaves as the same code written in Python would. The calls are the
// modules' common ones.
#pragma once

#include "common/calls.hpp"

namespace belvane {

using bv::Ref;

using bv::call;
using bv::call_kw;
using bv::call_method;
using bv::compare;

// `a, b = obj` (and its longer forms): 0, or -1 with the interpreter's own error when `obj`
// does not unpack into exactly `n` values.
[[nodiscard]] int unpack(PyObject* obj, Ref* out, int n) noexcept;

// A special method looked up on the type, bound to `obj`, as the interpreter's own statements
// do; null without an exception when the type has none.
[[nodiscard]] Ref lookup_special(PyObject* obj, PyObject* name) noexcept;

// `with manager as entered: result = body(entered)`. A true value from __exit__ suppresses the
// body's exception, and the result is then None.
template <class Body>
[[nodiscard]] Ref with_statement(PyObject* manager, PyObject* enter_name, PyObject* exit_name, Body&& body) noexcept;

// Out of line parts of with_statement: with_enter 0, or -1 with the error.
[[nodiscard]] int with_enter(PyObject* manager, PyObject* enter_name, PyObject* exit_name, Ref& entered,
                             Ref& exit) noexcept;
[[nodiscard]] Ref with_exit(PyObject* exit, Ref result) noexcept;

template <class Body>
[[nodiscard]] Ref with_statement(PyObject* manager, PyObject* enter_name, PyObject* exit_name, Body&& body) noexcept
{
    Ref entered, exit;
    if (with_enter(manager, enter_name, exit_name, entered, exit) < 0)
        return {};
    return with_exit(exit.get(), body(entered.get()));
}

}  // namespace belvane
