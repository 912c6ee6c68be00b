// The module's callables, each `noexcept`, with their documentation, which the entry file puts
// in its method table (odds/module.cpp).
#pragma once

#include "common/ref.hpp"
#include "odds/results.hpp"

namespace odds {

#define ODDS_CALLABLE(name)                                                                                            \
    PyObject* name(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;             \
    extern const char name##_doc[]

// The simulated run (odds/simulated_odds.cpp).
ODDS_CALLABLE(exact_chance);
ODDS_CALLABLE(run_odds);
// The live run (odds/live_odds.cpp, odds/best_base_unit.cpp, odds/live_stakes.cpp).
ODDS_CALLABLE(live_odds);
ODDS_CALLABLE(best_live_base_unit);
ODDS_CALLABLE(live_stakes);
// The confidence interval of an estimate (odds/wilson.cpp).
ODDS_CALLABLE(wilson_interval);
// For the tests that hold the solvers against each other: one solver alone, named.
ODDS_CALLABLE(run_odds_by);
ODDS_CALLABLE(live_odds_by);
ODDS_CALLABLE(walk_run_odds);
ODDS_CALLABLE(stretch_run_odds);
ODDS_CALLABLE(walk_live_odds);
ODDS_CALLABLE(stretch_live_odds);

#undef ODDS_CALLABLE

}  // namespace odds
