// The interpreter's own argument parser, as the modules' callables use it: parameters by
// position or by name, the errors naming the callable; and the method table's entries for such
// callables.
//
// The parser (_PyArg_Parser, _PyArg_UnpackKeywords) is the one the interpreter's own modules
// use, and private: Python 3.13 moved it to its internal headers, which serve the
// interpreter's own build only. That is why pyproject.toml requires Python below 3.13; a later
// interpreter needs these few functions written over a public parser.
#pragma once

#include "common/ref.hpp"

namespace bv {

// A callable's parser: its name and its parameter names (null-terminated). The interpreter
// fills in the rest on first use.
constexpr _PyArg_Parser arg_parser(const char* fname, const char* const* keywords) noexcept
{
    _PyArg_Parser parser{};
    parser.keywords = keywords;
    parser.fname = fname;
    return parser;
}

// The keyword dict of a call, which vectorcall never has: a typed null, since the
// interpreter's macro for the parser compares it with NULL.
inline constexpr PyObject* no_kwargs = nullptr;

// The arguments of a call bound to the callable's N parameters, all required, in parameter
// order; null with the interpreter's TypeError naming the callable.
template <int N>
PyObject* const* bind_arguments(_PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                PyObject* (&buffer)[N]) noexcept
{
    return _PyArg_UnpackKeywords(args, nargs, no_kwargs, kwnames, &parser, N, N, 0, buffer);
}

// The arguments of a call bound to the callable's N parameters, of which the first `required`
// must be given, the first `positional` may be given by position and the rest only by name; in
// parameter order, with null for each one not given. Null with the interpreter's TypeError.
template <int N>
PyObject* const* bind_optional_arguments(_PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs,
                                         PyObject* kwnames, int required, int positional,
                                         PyObject* (&buffer)[N]) noexcept
{
    for (PyObject*& slot : buffer)
        slot = nullptr;
    PyObject* const* argv =
        _PyArg_UnpackKeywords(args, nargs, no_kwargs, kwnames, &parser, required, positional, 0, buffer);
    if (argv && argv != buffer) {
        // All given by position: the parser handed the arguments back as they came.
        for (Py_ssize_t i = 0; i < nargs; ++i)
            buffer[i] = argv[i];
        argv = buffer;
    }
    return argv;
}

// A callable that takes its arguments the vectorcall way, keywords included.
using Fastcall = _PyCFunctionFastWithKeywords;

// Its entry point as a method table stores it: the table keeps every kind of callable under one
// function type, and the interpreter casts it back by the entry's flags.
inline PyCFunction fastcall_entry(Fastcall function) noexcept
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A method table entry for such a callable; its documentation starts with its signature, so
// that inspect.signature reads it.
inline PyMethodDef fastcall_method(const char* name, Fastcall function, const char* doc) noexcept
{
    return {
        .ml_name = name,
        .ml_meth = fastcall_entry(function),
        .ml_flags = METH_FASTCALL | METH_KEYWORDS,
        .ml_doc = doc,
    };
}

}  // namespace bv
