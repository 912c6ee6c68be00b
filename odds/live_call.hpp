// The arguments that live_odds and best_live_base_unit share, checked once per call: the amounts
// but the base unit, the user's progression, the round and math.prod in use, the hit
// probability and the limit of states.
#pragma once

#include "common/ref.hpp"
#include "odds/context.hpp"
#include "odds/module_state.hpp"
#include "odds/settings.hpp"
#include "odds/solvers.hpp"

#include <cstddef>

namespace odds {

struct LiveCall {
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    PyObject* table_limit;
    bv::Ref entries;  // the user's progression, checked
    bv::Ref round;
    bv::Ref prod;
    double p;
    std::size_t limit;

    LiveSetting setting(PyObject* base_unit) const noexcept
    {
        return {base_unit, initial_balance, goal, max_loss, table_limit, entries.get()};
    }
    Solving solving(Solvers solvers = Solvers::any) const noexcept
    {
        return {round.get(), prod.get(), p, limit, solvers};
    }
};

// argv: (base unit or candidates), initial_balance, goal, max_loss, progression, table_limit,
// then hit_probability and max_states, each null when not given. 0, or -1 with the error naming
// the callable and the argument.
[[nodiscard]] int check_live_call(ModuleState& st, const char* fname, PyObject* const* argv, Context& context,
                                  LiveCall& call) noexcept;

}  // namespace odds
