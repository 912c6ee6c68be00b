// The module's results: named tuples, made by collections.namedtuple, so that they unpack as
// tuples and name their fields (_fields, _asdict) as any named tuple does.
#pragma once

#include "common/ref.hpp"

namespace odds {

struct Field {
    const char* name;
    const char* doc;
};

// A named tuple type of the module with its documentation; `fields` ends with a null name.
bv::Ref named_tuple_type(const char* name, const char* doc, const Field* fields) noexcept;

// An instance of such a type holding `items`, which it takes over; null with an exception
// where an item is null (a failed conversion) or the tuple cannot be made.
PyObject* named_result(PyObject* type, bv::Ref* items, Py_ssize_t n) noexcept;

}  // namespace odds
