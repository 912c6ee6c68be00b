// The module's results: named tuples, made by collections.namedtuple, so that they unpack as
// tuples and name their fields (_fields, _asdict) as any named tuple does.
#pragma once

#include "common/ref.hpp"
#include "odds/figures.hpp"

namespace odds {

struct Field {
    const char* name;
    const char* doc;
};

// A named tuple type of the module with its documentation; `fields` ends with a null name. Its
// last `nan_defaults` fields default to nan, so that code that makes one of the fields before
// them keeps working.
bv::Ref named_tuple_type(const char* name, const char* doc, const Field* fields, Py_ssize_t nan_defaults = 0) noexcept;

// An instance of such a type holding `items`, which it takes over; null with an exception
// where an item is null (a failed conversion) or the tuple cannot be made.
PyObject* named_result(PyObject* type, bv::Ref* items, Py_ssize_t n) noexcept;

// The fields of run_odds' and live_odds' results, and the types' documentation.
extern const Field odds_fields[];
extern const char odds_type_doc[];
extern const Field live_odds_fields[];
extern const char live_odds_type_doc[];

// The results of the figures of a run's first state, as `type`. An expectation given an outcome
// that cannot happen is `nan`, the one float object (so that equal results compare equal, as
// tuples compare their items by identity first).
PyObject* odds_result(PyObject* type, PyObject* nan, const Solved<SimulatedFigures<true>>& solved) noexcept;
PyObject* live_odds_result(PyObject* type, PyObject* nan, const Solved<LiveFigures<true>>& solved) noexcept;

}  // namespace odds
