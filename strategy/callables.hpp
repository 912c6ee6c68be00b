// The module's nine callables as the interpreter calls them.
#pragma once

#include "common/arguments.hpp"
#include "strategy/module.hpp"

namespace belvane {

// One positional argument each (METH_O).
PyObject* read_data_from_file(PyObject* module, PyObject* file_path) noexcept;
PyObject* process_data(PyObject* module, PyObject* data) noexcept;
PyObject* top_ten_streets(PyObject* module, PyObject* dictionnary) noexcept;
PyObject* get_flat_numbers_from_streets(PyObject* module, PyObject* street_list) noexcept;

// Every parameter required, each by position or by name (METH_FASTCALL | METH_KEYWORDS).
#define BELVANE_FASTCALL(name)                                                                                         \
    PyObject* name(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
BELVANE_FASTCALL(Belvane_Strategy);
BELVANE_FASTCALL(find_bet_amount);
BELVANE_FASTCALL(Belvane_Simulator);
BELVANE_FASTCALL(Belvane_Percentage);
BELVANE_FASTCALL(Belvane_Optimal_Base_Unit);
#undef BELVANE_FASTCALL

using bv::arg_parser;
using bv::bind_arguments;

}  // namespace belvane
