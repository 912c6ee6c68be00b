// The callables of the live run's odds.
#pragma once

#include "common/ref.hpp"
#include "odds/results.hpp"

namespace odds {

PyObject* live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
// live_odds solved state by state, for the tests that hold the lattice against it.
PyObject* walk_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* stretch_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* convolution_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* kernel_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* extended_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* best_live_base_unit(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* live_stakes(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

extern const char live_odds_doc[];
extern const char live_stakes_doc[];
extern const char best_live_base_unit_doc[];
extern const char walk_live_odds_doc[];
extern const char stretch_live_odds_doc[];
extern const char convolution_live_odds_doc[];
extern const char extended_live_odds_doc[];
extern const char kernel_live_odds_doc[];

// The fields of live_odds' result, and its documentation.
extern const Field live_odds_fields[];
extern const char live_odds_type_doc[];

}  // namespace odds
