// The simulated run (Belvane_Simulator) as a Markov chain, solved by odds/chain.hpp: what it
// gives, its states on machine numbers, and its two solves, over machine numbers and over the
// objects (odds/simulated_chain.cpp).
#pragma once

#include "odds/walk/chain.hpp"

#include <cstddef>
#include <cstdint>

namespace odds {

// What a simulated run's chain gives.
struct Outcome {
    double chance;        // of reaching the goal
    double miss_chance;   // of ending below it, summed on its own for precision near 1
    double balance;       // expected final balance
    double miss_balance;  // expected final balance times the indicator of a miss
    double spins;         // expected number of spins
    std::size_t states;   // distinct states reached, final ones included
};

// The expectations of a simulated run's state, in Values' sums: the indicators of reaching the
// goal and of missing it, the final balance, and the final balance of a miss.
inline constexpr std::size_t simulated_sums = 4;

inline void simulated_end(Ending& end, bool reached, double balance) noexcept
{
    end.sums[0] = reached ? 1.0 : 0.0;
    end.sums[1] = reached ? 0.0 : 1.0;
    end.sums[2] = balance;
    end.sums[3] = reached ? 0.0 : balance;
}

inline Outcome outcome_of(const Values<simulated_sums>& v, std::size_t states) noexcept
{
    return {v.sums[0], v.sums[1], v.sums[2], v.sums[3], v.spins, states};
}

// The run states on machine numbers: an exact int or float balance, the highest balance and
// the level. The highest balance needs no type: it has the starting balance's type until the
// first reset, and is a float above the starting balance after it, so no two states differ in
// its type alone.
struct NativeKey {
    double balance;
    double high;
    std::int32_t level;
    bool balance_int;  // the balance is still a Python int (no hit yet)
};

using NativeBuffers = Buffers<NativeKey, simulated_sums>;

// The four amounts (base unit, initial balance, goal, loss limit) as exact ints and floats, on
// machine numbers; Step::bail where those cannot follow the interpreter.
Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability, NativeBuffers& buffers,
                  Interrupts& interrupts, Outcome& out) noexcept;

// The same on the Python objects themselves, with their own operators: any real numbers, up to
// state_limit states. Without `balances` the final balances are not read (Outcome's balances
// are then 0).
Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                   bool balances, Interrupts& interrupts, Outcome& out) noexcept;

}  // namespace odds
