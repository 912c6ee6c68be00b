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

#include "odds/walk/chain.hpp"

#include <cstddef>
#include <cstdint>

namespace odds {

// The expectations of a live run's state: the indicator of each of the four outcomes, the final
// balance, and the chance of coming back to the reset state of its stretch.
enum LiveSum : std::size_t {
    live_won,
    live_lost,
    live_table_limit,
    live_tied,
    live_balance,
    live_back,
    live_sums,
};
inline constexpr std::size_t live_outcomes = live_tied + 1;  // won, lost, table_limit, tied

struct LiveOutcome {
    double won, lost, table_limit, tied;  // the outcomes' probabilities
    double balance;                       // expected final balance
    double spins;                         // expected number of spins bet
    std::size_t states;                   // distinct states that place a stake (finals are not kept)
};

// What a live run is given, borrowed: its amounts, and the user's progression as a list of real
// numbers (the run appends its 1000 entries 2 itself).
struct LiveSetting {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    PyObject* table_limit;
    PyObject* progression;
};

// The run states on machine numbers: the balance and last_balance as exact ints or floats, and
// the level. An int and a float of one value are two states, as they are for the run's
// arithmetic.
struct LiveKey {
    double balance;
    double last;  // last_balance
    std::int32_t counter;
    bool balance_int, last_int;
};

using LiveBuffers = Buffers<LiveKey, live_sums>;

// The chain on machine numbers, for exact ints and floats; Step::bail where those cannot follow
// the interpreter.
Step solve_live_native(const LiveSetting& setting, PyObject* round, double hit_probability, LiveBuffers& buffers,
                       Interrupts& interrupts, LiveOutcome& out) noexcept;

// The same on the Python objects with their own operators, `round` and `prod` (math.prod): any
// real numbers, up to state_limit states. Without `balances` the final balances are not read
// (the expected balance is then 0).
Step solve_live_objects(const LiveSetting& setting, PyObject* round, PyObject* prod, double hit_probability,
                        std::size_t state_limit, bool balances, Interrupts& interrupts, LiveOutcome& out) noexcept;

inline LiveOutcome outcome_of(const Values<live_sums>& v, std::size_t states) noexcept
{
    return {v.sums[live_won],
            v.sums[live_lost],
            v.sums[live_table_limit],
            v.sums[live_tied],
            v.sums[live_balance],
            v.spins,
            states};
}

// The indicators of a final state's outcome and its balance.
inline void live_end(Ending& end, LiveSum outcome, double balance) noexcept
{
    for (std::size_t i = 0; i < live_sums; ++i)
        end.sums[i] = 0.0;
    end.sums[outcome] = 1.0;
    end.sums[live_balance] = balance;
}

}  // namespace odds
