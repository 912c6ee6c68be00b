// Small pieces of Python's own statement semantics (calls, unpacking, `with`), written once so
// that every callable behaves as the same code written in Python would.
#pragma once

#include "common/ref.hpp"

#include <array>

namespace belvane {

using bv::Ref;

// fn(*args), positional arguments only.
template <class... Args>
[[nodiscard]] Ref call(PyObject* fn, Args... args) noexcept
{
    std::array<PyObject*, sizeof...(Args) + 1> argv{nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(
        fn, argv.data() + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// fn(*args) with the last len(kwnames) arguments passed as keywords of those names.
template <class... Args>
[[nodiscard]] Ref call_kw(PyObject* fn, PyObject* kwnames, Args... args) noexcept
{
    std::array<PyObject*, sizeof...(Args) + 1> argv{nullptr, args...};
    size_t positional = sizeof...(Args) - static_cast<size_t>(PyTuple_GET_SIZE(kwnames));
    return Ref::steal(PyObject_Vectorcall(fn, argv.data() + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// obj.name(*args)
template <class... Args>
[[nodiscard]] Ref call_method(PyObject* obj, PyObject* name, Args... args) noexcept
{
    Ref fn = Ref::steal(PyObject_GetAttr(obj, name));
    if (!fn)
        return {};
    return call(fn.get(), args...);
}

// The truth of `a <op> b` as an `if` sees it: 1, 0, or -1 with an exception.
inline int compare(PyObject* a, PyObject* b, int op) noexcept
{
    Ref result = Ref::steal(PyObject_RichCompare(a, b, op));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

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
