// A live run's progression as the caller gives it: the user's multipliers as a list or tuple of
// real numbers, or the text that the host's form saves ("2,2,3"), parsed as the strategy's
// process_data parses it.
#pragma once

#include "common/ref.hpp"
#include "odds/context.hpp"
#include "odds/module_state.hpp"

namespace odds {

// A new list of the user's entries, each a real number greater than 0 (at 0 or below the stake
// could stay at 0 or less for ever, and the run would not end); null with TypeError or
// ValueError naming the argument otherwise.
[[nodiscard]] bv::Ref progression_entries(ModuleState& st, const char* fname, PyObject* progression,
                                          Context& context) noexcept;

}  // namespace odds
