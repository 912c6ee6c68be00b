// The simulated run's money rules on machine amounts, for the modules that run it on the
// machine: the strategy's estimate (strategy/simulation/machine_run.cpp) and the exact odds
// (odds/native_chain.cpp). Each rule is the run's Python, operation for operation, in the
// kernel's arithmetic (common/amount.hpp), and hands over where the kernel cannot follow.
#pragma once

#include "common/amount.hpp"

#include <cstdint>

namespace bv {

// The run's start: its three rounded arguments, its first balance and its two bounds.
struct SimulatedStart {
    Amount initial_balance, goal, max_loss;  // round(x, 2) of the arguments
    Amount balance;                          // round(initial_balance, 2) once more
    Amount floor, target;                    // initial_balance - max_loss, initial_balance + goal
};

// The start from the arguments as amounts, rounded in the run's order with `round`, which
// must be the built-in round.
inline Step simulated_start(PyObject* round, Amount initial_balance, Amount goal, Amount max_loss,
                            SimulatedStart& out) noexcept
{
    if (!round2_through(round, initial_balance, out.initial_balance)
        || !round2_through(round, out.initial_balance, out.balance) || !round2_through(round, max_loss, out.max_loss)
        || !round2_through(round, goal, out.goal))
        return Step::error;
    if (!sub(out.initial_balance, out.max_loss, out.floor) || !add(out.initial_balance, out.goal, out.target))
        return Step::bail;
    return Step::ok;
}

// find_bet_amount(Level, 3, base_unit, "Agressive", ...) for a Level of 1 or more:
// round(10 * base_unit, 2) at level 1, else round(((10 * 3) * base_unit) * 2 ** (Level - 2), 2).
// The power is an int, which a double holds up to 2 ** 1023; beyond, the kernel hands over
// (the interpreter raises OverflowError for a float product, and an int one is no double).
inline Step aggressive_stake(PyObject* round, Amount base_unit, std::int64_t level, Amount& out) noexcept
{
    Amount raw;
    if (level == 1) {
        if (!mul({10, true}, base_unit, raw))
            return Step::bail;
    } else {
        Amount scaled, doubling;
        if (!mul({30, true}, base_unit, scaled)
            || !power({2, true}, {static_cast<double>(level - 2), true}, doubling) || !mul(scaled, doubling, raw))
            return Step::bail;
    }
    return round2_through(round, raw, out) ? Step::ok : Step::error;
}

// A hit's payout on a stake: round(12 * stake / 10, 2).
inline Step hit_payout(PyObject* round, Amount stake, Amount& out) noexcept
{
    Amount twelve, tenth;
    if (!mul({12, true}, stake, twelve) || !truediv(twelve, {10, true}, tenth))
        return Step::bail;
    return round2_through(round, tenth, out) ? Step::ok : Step::error;
}

}  // namespace bv
