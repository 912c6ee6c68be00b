// The live run (Belvane_Strategy) as a Markov chain.
//
// On a fair wheel the 10 streets of a spin are 10 distinct streets, so each spin wins with the
// same probability whichever streets the run chose, and what the money does next depends only
// on the balance, the balance of the last reset (last_balance) and the progression level
// (counter): the stake is that of the level. A state that passes the run's stop test places
// its stake and goes to one state on a win and to another on a loss, each computed with the
// run's own operations and roundings; a final state ends with the report's outcome.
//
// A loss raises the level; a win that does not reset keeps it and does not lower the balance;
// a reset makes the new balance, at least the old last_balance, the new one. So the run's
// states form stretches, each opened by a reset state (counter -1), that the run leaves for
// good except by a win landing exactly on last_balance, which brings it back to the stretch's
// reset state: the solver's stretches (odds/chain.hpp).
#pragma once

#include "odds/settings.hpp"
#include "odds/walk/chain.hpp"

#include <cstddef>
#include <cstdint>

namespace odds {

// The run states on machine numbers: the balance and last_balance as exact ints or floats, and
// the level. An int and a float of one value are two states, as they are for the run's
// arithmetic.
struct LiveKey {
    double balance;
    double last;  // last_balance
    std::int32_t counter;
    bool balance_int, last_int;
};

using LiveBuffers = Buffers<LiveKey, LiveFigures<true>::sums>;

// The chain on machine numbers, for exact ints and floats; Step::bail where those cannot follow
// the interpreter.
Step solve_live_native(const LiveSetting& setting, PyObject* round, double hit_probability, LiveBuffers& buffers,
                       Context& context, Solved<LiveFigures<true>>& out) noexcept;

// The same on the Python objects with their own operators, `round` and `prod` (math.prod): any
// real numbers, up to state_limit states. Without `balances` the final balances are not read
// (the balance figures are then 0).
Step solve_live_objects(const LiveSetting& setting, PyObject* round, PyObject* prod, double hit_probability,
                        std::size_t state_limit, bool balances, Context& context,
                        Solved<LiveFigures<true>>& out) noexcept;

}  // namespace odds
