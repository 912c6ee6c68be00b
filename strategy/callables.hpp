// The module's nine callables as the interpreter calls them, and the one argument convention
// that the five larger ones share.
#pragma once

#include "strategy/module.hpp"

namespace belvane {

// One positional argument each (METH_O).
PyObject* read_data_from_file(PyObject* module, PyObject* file_path) noexcept;
PyObject* process_data(PyObject* module, PyObject* data) noexcept;
PyObject* top_ten_streets(PyObject* module, PyObject* dictionnary) noexcept;
PyObject* get_flat_numbers_from_streets(PyObject* module, PyObject* street_list) noexcept;

// Every parameter required, each by position or by name (METH_FASTCALL | METH_KEYWORDS).
#define BELVANE_FASTCALL(name) \
    PyObject* name(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
BELVANE_FASTCALL(Belvane_Strategy);
BELVANE_FASTCALL(find_bet_amount);
BELVANE_FASTCALL(Belvane_Simulator);
BELVANE_FASTCALL(Belvane_Percentage);
BELVANE_FASTCALL(Belvane_Optimal_Base_Unit);
#undef BELVANE_FASTCALL

// The parser of a callable's arguments: its parameter names (null-terminated) and its name.
inline _PyArg_Parser arg_parser(const char* fname, const char* const* keywords) noexcept
{
    _PyArg_Parser parser{};
    parser.keywords = keywords;
    parser.fname = fname;
    return parser;
}

// The arguments of a call bound to the callable's N parameters, in parameter order, or null
// with the interpreter's TypeError naming the callable. The parser is the callable's own
// static arg_parser.
template <int N>
PyObject* const* bind_arguments(_PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames, PyObject* (&buffer)[N]) noexcept
{
    return _PyArg_UnpackKeywords(args, nargs, nullptr, kwnames, &parser, N, N, 0, buffer);
}

}  // namespace belvane
