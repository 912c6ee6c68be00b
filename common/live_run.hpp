// The live run's money rules (Belvane_Strategy), written once for every path that plays or
// solves it: the strategy's live run (the interpreter's numbers), the exact odds on machine
// amounts and on the objects, and the stake ladder of live_stakes. Each rule is the run's
// Python, operation for operation and in its order, over an arithmetic of
// common/arithmetic.hpp; the steps that differ from one path to another (the progression's
// product, the table's limit, the bounds the caller keeps) are passed in. A solver that finds
// a threshold on balances asks these same functions at the balances that bound it.
//
// The rules, for a caller that plays or solves the run:
//   appended_levels,    the entries the run appends to the user's progression
//   appended_entry
//   live_start          round(initial_balance, 2), the first balance and last_balance
//   live_target         initial_balance + goal, where the run has won
//   live_floor          initial_balance - max_loss, the least balance a stake may leave
//   base_stake          the stake at the base level (counter -1), the first and after a reset
//                       (common/arithmetic.hpp)
//   live_stake          the stake of a level from 0 on, after a loss
//   pay_stake           the balance once a spin's stake is paid (common/arithmetic.hpp)
//   live_payout         what a win pays back on a stake
//   live_win            the balance and the progression after a win
//   live_street_stake   the stake on each street, which the table's limit is tested against
//   live_table_test     that street stake against the table's limit
//   live_below_target,  the stop test's first two conditions on a balance
//   live_above_floor
//   live_plays          the stop test, each condition only where the ones before it hold
//   live_reached,       the outcome's tests on a balance
//   live_under_loss_line,
//   live_moved
//   live_outcome        the report's outcome of a run that stopped
// A loss leaves the balance as paid and raises the level (counter) by one.
#pragma once

#include "common/arithmetic.hpp"

#include <cstdint>

namespace bv {

// The run plays the user's progression with 1000 entries 2 appended: progression + [2] * 1000.
inline constexpr std::size_t appended_levels = 1000;
inline constexpr std::int64_t appended_entry = 2;

// round(initial_balance, 2)
template <class A>
[[nodiscard]] BV_RULE Step live_start(const A& a, const typename A::Value& initial_balance,
                                      typename A::Value& out) noexcept
{
    return a.round2(initial_balance, out);
}

// initial_balance + goal
template <class A>
[[nodiscard]] BV_RULE Step live_target(const A& a, const typename A::Value& initial_balance,
                                       const typename A::Value& goal, typename A::Value& out) noexcept
{
    return a.add(initial_balance, goal, out);
}

// initial_balance - max_loss
template <class A>
[[nodiscard]] BV_RULE Step live_floor(const A& a, const typename A::Value& initial_balance,
                                      const typename A::Value& max_loss, typename A::Value& out) noexcept
{
    return a.sub(initial_balance, max_loss, out);
}

// round((10 * base_unit) * prog_product, 2), with `product(V&)` giving prog_product, the
// math.prod of prog[counter], ..., prog[0]: asked first, as the run computes it first.
template <class A, class Product>
[[nodiscard]] BV_RULE Step live_stake(const A& a, const typename A::Value& base_unit, Product&& product,
                                      typename A::Value& out) noexcept
{
    typename A::Value prog_product, ten, scaled, raw;
    Step s = product(prog_product);
    if (s == Step::ok)
        s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.mul(ten, base_unit, scaled);
    if (s == Step::ok)
        s = a.mul(scaled, prog_product, raw);
    return s == Step::ok ? a.round2(raw, out) : s;
}

// 12 * (bet_amount / 10): a street pays 11 to 1, so its stake comes back twelvefold (the whole
// stake was taken off at placement).
template <class A>
[[nodiscard]] BV_RULE Step live_payout(const A& a, const typename A::Value& stake, typename A::Value& out) noexcept
{
    typename A::Value ten, twelve, tenth;
    Step s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.truediv(stake, ten, tenth);
    if (s == Step::ok)
        s = a.integer(12, twelve);
    return s == Step::ok ? a.mul(twelve, tenth, out) : s;
}

// A win: balance = round(balance + payout, 2); where that is at least round(last_balance, 2),
// last_balance = round(balance, 2) and `reset` is true (the caller then sets counter -1 and the
// base stake); otherwise last_balance, the level and the stake stay.
template <class A>
[[nodiscard]] BV_RULE Step live_win(const A& a, typename A::Value& balance, const typename A::Value& payout,
                                    typename A::Value& last_balance, bool& reset) noexcept
{
    typename A::Value sum, won, reference;
    Step s = a.add(balance, payout, sum);
    if (s == Step::ok)
        s = a.round2(sum, won);
    if (s == Step::ok)
        s = a.round2(last_balance, reference);
    if (s == Step::ok)
        s = a.compare(won, reference, Py_GE, reset);
    if (s != Step::ok)
        return s;
    if (reset) {
        typename A::Value last;
        if ((s = a.round2(won, last)) != Step::ok)
            return s;
        last_balance = std::move(last);
    }
    balance = std::move(won);
    return Step::ok;
}

// round(bet_amount / 10, 2)
template <class A>
[[nodiscard]] BV_RULE Step live_street_stake(const A& a, const typename A::Value& stake,
                                             typename A::Value& out) noexcept
{
    typename A::Value ten, tenth;
    Step s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.truediv(stake, ten, tenth);
    return s == Step::ok ? a.round2(tenth, out) : s;
}

// street <op> table_limit, for the street stake of live_street_stake: Py_LE where the stop test
// asks whether the stake fits the table, Py_GT where the outcome asks whether the table stopped
// the run.
template <class A>
[[nodiscard]] BV_RULE Step live_table_test(const A& a, const typename A::Value& street,
                                           const typename A::Value& table_limit, int op, bool& out) noexcept
{
    return a.compare(street, table_limit, op, out);
}

// balance < target
template <class A>
[[nodiscard]] BV_RULE Step live_below_target(const A& a, const typename A::Value& balance,
                                             const typename A::Value& target, bool& out) noexcept
{
    return a.compare(balance, target, Py_LT, out);
}

// balance - bet_amount >= floor, the floor asked (floor(const V*&)) once the difference is made,
// as the run's Python computes them.
template <class A, class Floor>
[[nodiscard]] BV_RULE Step live_above_floor(const A& a, const typename A::Value& balance,
                                            const typename A::Value& stake, Floor&& floor, bool& out) noexcept
{
    typename A::Value after;
    const typename A::Value* bound = nullptr;
    Step s = a.sub(balance, stake, after);
    if (s == Step::ok)
        s = floor(bound);
    return s == Step::ok ? a.compare(after, *bound, Py_GE, out) : s;
}

// The bounds of a run, each asked where a test reads it: target(const V*&) initial_balance +
// goal, floor(const V*&) initial_balance - max_loss (each pointing to a value that the caller
// keeps), and street_test(op, bool&) the table test of the level's stake (live_table_test).
//
// The stop test: balance < target, then balance - bet_amount >= floor, then the street stake
// within the table's limit.
template <class A, class Target, class Floor, class StreetTest>
[[nodiscard]] BV_RULE Step live_plays(const A& a, const typename A::Value& balance, const typename A::Value& stake,
                                      Target&& target, Floor&& floor, StreetTest&& street_test, bool& out) noexcept
{
    const typename A::Value* bound = nullptr;
    Step s = target(bound);
    if (s == Step::ok)
        s = live_below_target(a, balance, *bound, out);
    if (s != Step::ok || !out)
        return s;
    s = live_above_floor(a, balance, stake, floor, out);
    if (s != Step::ok || !out)
        return s;
    return street_test(Py_LE, out);
}

enum class LiveEnd : std::uint8_t { won, lost, table_limit, tied };

// balance >= target
template <class A>
[[nodiscard]] BV_RULE Step live_reached(const A& a, const typename A::Value& balance, const typename A::Value& target,
                                        bool& out) noexcept
{
    return a.compare(balance, target, Py_GE, out);
}

// balance < floor + bet_amount: the run could not pay its stake and stay above the floor.
template <class A>
[[nodiscard]] BV_RULE Step live_under_loss_line(const A& a, const typename A::Value& balance,
                                                const typename A::Value& stake, const typename A::Value& floor,
                                                bool& out) noexcept
{
    typename A::Value line;
    Step s = a.add(floor, stake, line);
    return s == Step::ok ? a.compare(balance, line, Py_LT, out) : s;
}

// balance != initial_balance (unrounded): a run that never moved has lost nothing.
template <class A>
[[nodiscard]] BV_RULE Step live_moved(const A& a, const typename A::Value& balance,
                                      const typename A::Value& initial_balance, bool& out) noexcept
{
    return a.compare(balance, initial_balance, Py_NE, out);
}

// The report's outcome: "Won" at the target; else "Lost" below floor + bet_amount unless the
// balance is the starting one; else "Table Limit" with the street stake above the table's limit;
// else "Tied".
template <class A, class Target, class Floor, class StreetTest>
[[nodiscard]] BV_RULE Step live_outcome(const A& a, const typename A::Value& balance, const typename A::Value& stake,
                                        const typename A::Value& initial_balance, Target&& target, Floor&& floor,
                                        StreetTest&& street_test, LiveEnd& out) noexcept
{
    const typename A::Value* bound = nullptr;
    bool test = false;
    Step s = target(bound);
    if (s == Step::ok)
        s = live_reached(a, balance, *bound, test);
    if (s != Step::ok || test) {
        out = LiveEnd::won;
        return s;
    }
    s = floor(bound);
    if (s == Step::ok)
        s = live_under_loss_line(a, balance, stake, *bound, test);
    if (s == Step::ok && test)
        s = live_moved(a, balance, initial_balance, test);
    if (s != Step::ok || test) {
        out = LiveEnd::lost;
        return s;
    }
    s = street_test(Py_GT, test);
    out = test ? LiveEnd::table_limit : LiveEnd::tied;
    return s;
}

}  // namespace bv
