// The simulated run (Belvane_Simulator) as a Markov chain, solved by odds/chain.hpp: what it
// gives, its states on machine numbers, and its two solves, over machine numbers and over the
// objects (odds/simulated_chain.cpp).
#pragma once

#include "odds/settings.hpp"
#include "odds/walk/chain.hpp"

#include <cstddef>
#include <cstdint>

namespace odds {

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

using NativeBuffers = Buffers<NativeKey, SimulatedFigures<true>::sums>;

// The four amounts (base unit, initial balance, goal, loss limit) as exact ints and floats, on
// machine numbers; Step::bail where those cannot follow the interpreter.
Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability, NativeBuffers& buffers,
                  Context& context, Solved<SimulatedFigures<true>>& out) noexcept;

// The same on the Python objects themselves, with their own operators: any real numbers, up to
// state_limit states. Without `balances` the final balances are not read (the balance figures
// are then 0).
Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                   bool balances, Context& context, Solved<SimulatedFigures<true>>& out) noexcept;

}  // namespace odds
