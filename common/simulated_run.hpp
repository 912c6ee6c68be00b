// The simulated run's money rules (Belvane_Simulator), written once for every path that plays
// or solves it: the strategy's generic run (the interpreter's numbers) and its machine run,
// the exact odds on machine amounts and on the objects. Each rule is the run's Python,
// operation for operation and in its order, over an arithmetic of common/arithmetic.hpp; the
// machine arithmetic hands over (Step::bail) where it cannot follow the interpreter.
//
// The rules, for a caller that plays or solves the run:
//   simulated_start       the rounded arguments and the first balance
//   simulated_floor/target the two bounds, each computed where the caller first reads it
//   aggressive_stake      the stake of a level (find_bet_amount's "Agressive" at multiplier 3,
//                         progression_stake its body above level 1)
//   pay_stake             the balance once a spin's stake is paid (common/arithmetic.hpp)
//   hit_payout            what a hit pays back on a stake
//   simulated_lowest      the least balance that plays a level's stake
//   simulated_above_floor, the loop test's two halves on a balance
//   simulated_below_target
//   simulated_plays       the loop test, its second half only where the first holds
//   simulated_reached     the final test
//   simulated_won         the balance just after a hit, unrounded
//   simulated_hit         the balance and the progression after a hit
// A miss leaves the balance as paid and climbs one level.
#pragma once

#include "common/arithmetic.hpp"

#include <cstdint>

namespace bv {

template <class A>
struct SimulatedStart {
    typename A::Value initial_balance, goal, max_loss;  // round(x, 2) of the arguments
    typename A::Value balance;                          // round(initial_balance, 2) once more
};

// round(initial_balance, 2), that once more as the balance, round(max_loss, 2), round(goal, 2).
template <class A>
[[nodiscard]] BV_RULE Step simulated_start(const A& a, const typename A::Value& initial_balance,
                                           const typename A::Value& goal, const typename A::Value& max_loss,
                                           SimulatedStart<A>& out) noexcept
{
    Step s = a.round2(initial_balance, out.initial_balance);
    if (s == Step::ok)
        s = a.round2(out.initial_balance, out.balance);
    if (s == Step::ok)
        s = a.round2(max_loss, out.max_loss);
    if (s == Step::ok)
        s = a.round2(goal, out.goal);
    return s;
}

// initial_balance - max_loss: the least balance a run may end with.
template <class A>
[[nodiscard]] BV_RULE Step simulated_floor(const A& a, const SimulatedStart<A>& start, typename A::Value& out) noexcept
{
    return a.sub(start.initial_balance, start.max_loss, out);
}

// initial_balance + goal.
template <class A>
[[nodiscard]] BV_RULE Step simulated_target(const A& a, const SimulatedStart<A>& start, typename A::Value& out) noexcept
{
    return a.add(start.initial_balance, start.goal, out);
}

// ((factor * prog) * base_unit) * 2 ** (Level - 2): find_bet_amount's stake of a level from
// level 2 on (factor 10), and its cap in mode "Conservative" (factor 2).
template <class A>
[[nodiscard]] BV_RULE Step progression_stake(const A& a, const typename A::Value& factor, const typename A::Value& prog,
                                             const typename A::Value& base_unit, const typename A::Value& Level,
                                             typename A::Value& out) noexcept
{
    typename A::Value times, scaled, two, exponent, doubling;
    Step s = a.mul(factor, prog, times);
    if (s == Step::ok)
        s = a.mul(times, base_unit, scaled);
    if (s == Step::ok)
        s = a.integer(2, two);
    if (s == Step::ok)
        s = a.sub(Level, two, exponent);
    if (s == Step::ok)
        s = a.power(two, exponent, doubling);
    return s == Step::ok ? a.mul(scaled, doubling, out) : s;
}

// find_bet_amount(Level, 3, base_unit, "Agressive", ...) for a Level of 1 or more:
// round(10 * base_unit, 2) at level 1, else round(((10 * 3) * base_unit) * 2 ** (Level - 2), 2).
// On machine amounts the power is a double up to 2 ** 1023; beyond, the kernel hands over (the
// interpreter raises OverflowError for a float product, and an int one is no double).
template <class A>
[[nodiscard]] BV_RULE Step aggressive_stake(const A& a, const typename A::Value& base_unit, std::int64_t level,
                                            typename A::Value& out) noexcept
{
    using V = typename A::Value;
    if (level == 1)
        return base_stake(a, base_unit, out);
    V ten, prog, Level, raw;
    Step s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.integer(3, prog);
    if (s == Step::ok)
        s = a.integer(level, Level);
    if (s == Step::ok)
        s = progression_stake(a, ten, prog, base_unit, Level, raw);
    return s == Step::ok ? a.round2(raw, out) : s;
}

// A hit's payout on a stake: round(12 * stake / 10, 2).
template <class A>
[[nodiscard]] BV_RULE Step hit_payout(const A& a, const typename A::Value& stake, typename A::Value& out) noexcept
{
    using V = typename A::Value;
    V twelve, ten, times, tenth;
    Step s = a.integer(12, twelve);
    if (s == Step::ok)
        s = a.mul(twelve, stake, times);
    if (s == Step::ok)
        s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.truediv(times, ten, tenth);
    return s == Step::ok ? a.round2(tenth, out) : s;
}

// (initial_balance - max_loss) + S, for the floor of simulated_floor and a level's stake S.
template <class A>
[[nodiscard]] BV_RULE Step simulated_lowest(const A& a, const typename A::Value& floor, const typename A::Value& stake,
                                            typename A::Value& out) noexcept
{
    return a.add(floor, stake, out);
}

// balance >= lowest
template <class A>
[[nodiscard]] BV_RULE Step simulated_above_floor(const A& a, const typename A::Value& balance,
                                                 const typename A::Value& lowest, bool& out) noexcept
{
    return a.compare(balance, lowest, Py_GE, out);
}

// balance < target
template <class A>
[[nodiscard]] BV_RULE Step simulated_below_target(const A& a, const typename A::Value& balance,
                                                  const typename A::Value& target, bool& out) noexcept
{
    return a.compare(balance, target, Py_LT, out);
}

// The loop test: balance >= (initial_balance - max_loss) + S, then balance < initial_balance +
// goal only where the first holds. `lowest(V&)` gives the first bound, `target(V&)` the second,
// each asked where the test reads it.
template <class A, class Lowest, class Target>
[[nodiscard]] BV_RULE Step simulated_plays(const A& a, const typename A::Value& balance, Lowest&& lowest,
                                           Target&& target, bool& out) noexcept
{
    typename A::Value bound;
    Step s = lowest(bound);
    if (s == Step::ok)
        s = simulated_above_floor(a, balance, bound, out);
    if (s != Step::ok || !out)
        return s;
    s = target(bound);
    return s == Step::ok ? simulated_below_target(a, balance, bound, out) : s;
}

// After the loop: balance >= initial_balance + goal.
template <class A>
[[nodiscard]] BV_RULE Step simulated_reached(const A& a, const typename A::Value& balance,
                                             const typename A::Value& target, bool& out) noexcept
{
    return a.compare(balance, target, Py_GE, out);
}

// balance (the stake already paid) + payout, unrounded
template <class A>
[[nodiscard]] BV_RULE Step simulated_won(const A& a, const typename A::Value& balance, const typename A::Value& payout,
                                         typename A::Value& out) noexcept
{
    return a.add(balance, payout, out);
}

// A hit: the balance after it (simulated_won); a balance above the highest one is the new
// highest and starts the progression again at level 1.
template <class A, class Level>
[[nodiscard]] BV_RULE Step simulated_hit(const A& a, typename A::Value& balance, const typename A::Value& payout,
                                         typename A::Value& highest, Level& level, const Level& first_level) noexcept
{
    typename A::Value won;
    Step s = simulated_won(a, balance, payout, won);
    bool higher = false;
    if (s == Step::ok)
        s = a.compare(won, highest, Py_GT, higher);
    if (s != Step::ok)
        return s;
    balance = std::move(won);
    if (higher) {
        highest = copy_of(balance);
        level = copy_of(first_level);
    }
    return Step::ok;
}

}  // namespace bv
