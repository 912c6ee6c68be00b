// What a run is given, as every solver reads it: the amounts of the call, borrowed, and for the
// live run the user's progression as a list of real numbers (the run appends its 1000 entries 2
// itself).
#pragma once

#include "common/ref.hpp"

namespace odds {

struct SimulatedSetting {
    PyObject* amounts[4];  // base_unit, initial_balance, goal, max_loss
};

struct LiveSetting {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    PyObject* table_limit;
    PyObject* progression;
};

}  // namespace odds
