// The stake rule of the simulated run.
#pragma once

#include "strategy/module_arithmetic.hpp"

namespace belvane {

// find_bet_amount's body: the total stake over the 10 streets for a progression level.
[[nodiscard]] Num find_bet_amount_impl(Mod& m, const Num& Level, const Num& prog, const Num& base_unit, PyObject* mode,
                                       const Num& balance, const Num& initial_balance_1) noexcept;

}  // namespace belvane
