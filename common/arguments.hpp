// The interpreter's own argument parser, as the modules' callables use it: parameters by
// position or by name, the errors naming the callable.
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
PyObject* const* bind_arguments(_PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, PyObject* (&buffer)[N]) noexcept
{
    return _PyArg_UnpackKeywords(args, nargs, no_kwargs, kwnames, &parser, N, N, 0, buffer);
}

}  // namespace bv
