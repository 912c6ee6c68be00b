// A run's chain solved by arithmetic on a lattice of balances, without a table of states.
//
// Where every amount is a machine int or float, every balance that the run rounds is a whole
// number of cents, and every stake and payout is one too: the run rounds each of them to 2
// digits. So the balances of a run lie on a lattice: the starting balance plus whole multiples of
// g, the greatest common divisor of the stakes and payouts in cents; a balance is its index k on
// it. A stretch of the run starts at a reset, at the high h, and until the next reset its states
// are (level, deficit D = h - k). Resets only raise h and a miss only raises the level, so the
// chain is solved in a fixed order: highs from the top down, in each stretch levels from the
// deepest up, in each level deficits from 0 up; a state reads the state after its hit (a smaller
// deficit at its level, or the stretch of a higher high) and after its miss (the next level),
// both solved before it. Only two level rows of the current stretch and the stretches of the
// highs that one hit can reach are kept.
//
// Why the figures are the run's own: the run's tests on a balance (the loop test, the outcome
// rules) are comparisons of floats that grow with the balance, so each test holds from a whole
// index on, and each such threshold is found once with the run's own float operations on the
// balance of that index (Rules). A balance that the run does not round (the simulated run's hit
// adds its payout unrounded) is one more kind of balance at an index, with thresholds of its own.
// What remains are the steps between indices: subtracting a stake and rounding, adding a payout
// (and rounding) move a balance by whole cents exactly as long as the floats' spacing stays far
// below a cent, which the Rules check (balances below 2**40 cents).
#pragma once

#include "common/amount.hpp"
#include "odds/context.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

namespace odds::lattice {

using bv::Step;

// Cents that a double holds with room to spare: their floats are far less than a cent apart.
inline constexpr std::int64_t most_cents = std::int64_t(1) << 40;

// The double of a whole number of cents, as round(x, 2) gives it: the nearest to cents / 100.
inline double cents_value(std::int64_t cents) noexcept { return static_cast<double>(cents) / 100.0; }

// The whole cents of an amount on the cent grid (an int, or a float that round(x, 2) gives
// back unchanged), within most_cents; false otherwise.
inline bool whole_cents(bv::Amount a, std::int64_t& out) noexcept
{
    if (!std::isfinite(a.v) || std::fabs(a.v) * 100.0 >= static_cast<double>(most_cents))
        return false;
    out = static_cast<std::int64_t>(std::llround(a.v * 100.0));
    return cents_value(out) == a.v;
}

// plan(), a solver's estimate or preparation, where memory that runs out hands the setting on to
// another solver (Step::bail), as a plan too large for this one.
template <class F>
Step bail_without_memory(F&& plan) noexcept
{
    try {
        return plan();
    } catch (const std::bad_alloc&) {
        return Step::bail;
    }
}

// The least index in [lo, hi] at which a predicate that grows with the index holds; hi + 1 where
// it holds nowhere there.
template <class Holds>
std::int64_t threshold(std::int64_t lo, std::int64_t hi, Holds&& holds) noexcept
{
    if (holds(lo))
        return lo;
    std::int64_t fails = lo, from = hi + 1;  // holds(fails) is false; holds from `from` on
    while (from - fails > 1) {
        const std::int64_t mid = fails + (from - fails) / 2;
        if (holds(mid))
            from = mid;
        else
            fails = mid;
    }
    return from;
}

// The lattice: balance index k stands for start + unit * k cents.
struct Grid {
    std::int64_t start;   // the cents of the first balance
    std::int64_t unit;    // the greatest common divisor of the stakes and payouts, in cents
    std::int64_t lo, hi;  // the indices where the thresholds are looked for

    std::int64_t cents(std::int64_t k) const noexcept { return start + unit * k; }
    double value(std::int64_t k) const noexcept { return cents_value(cents(k)); }
    // The index at or below (down) or at or above (up) an amount of cents.
    std::int64_t index_down(std::int64_t c) const noexcept
    {
        const std::int64_t d = c - start;
        return d >= 0 ? d / unit : -((-d + unit - 1) / unit);
    }
    std::int64_t index_up(std::int64_t c) const noexcept { return -Grid{-start, unit, 0, 0}.index_down(-c); }
    // The least index in [lo, hi] from which a growing predicate holds (hi + 1 for none).
    template <class Holds>
    std::int64_t from(Holds&& holds) const noexcept
    {
        return threshold(lo, hi, holds);
    }
    // The same, asked of a rule that may fail (holds(k, truth) gives a Step), and asked again on
    // both sides of the index found, so that a test that does not grow as the lattice assumes
    // sends the setting elsewhere (Step::bail) instead of being trusted.
    template <class Holds>
    Step checked_from(Holds&& holds, std::int64_t& out) const
    {
        bool failed = false;
        const auto asked = [&](std::int64_t k) {
            bool truth = false;
            failed = failed || holds(k, truth) != Step::ok;
            return truth;
        };
        out = from(asked);
        const bool below = out - 1 >= lo && asked(out - 1);
        const bool at = out <= hi && !asked(out);
        if (failed)
            return Step::error;
        return below || at ? Step::bail : Step::ok;
    }
};

// Whether an amount's cents fall within the lattice's reach; a float outside the range of ints
// (or inf, nan) does not.
inline bool near_cents(double v, std::int64_t& out) noexcept
{
    if (!(std::fabs(v) * 100.0 < static_cast<double>(most_cents)))
        return false;
    out = static_cast<std::int64_t>(std::llround(v * 100.0));
    return true;
}

inline std::int64_t gcd(std::int64_t a, std::int64_t b) noexcept
{
    while (b) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

// One level of the run, in lattice units.
struct Level {
    std::int64_t stake;    // what a spin at this level subtracts
    std::int64_t gain;     // what its hit adds back beyond the stake (at least 1)
    std::int64_t deepest;  // the largest deficit at which the run can stand at this level
    std::int64_t lowest;   // the least index at which a state of this level plays (any kind)
    // The deficits that the run can reach at this level lie on first + step * i (step 0: first
    // alone); set by strides().
    std::int64_t first = 0, step = 0;

    // The states of the row whose deficits go up to `width`.
    std::int64_t cells(std::int64_t width) const noexcept
    {
        return width < first ? 0 : step == 0 ? 1 : (width - first) / step + 1;
    }
};

// Where the run can stand at each level. From a reset at deficit 0 a miss at a level adds its
// stake and a hit takes its gain off, so the deficits of the next level are those of this one,
// each less some hits, plus the stake: on a lattice of the gcd of this level's step and gain
// (where a hit can leave a deficit of 0 or more), shifted by the stake. The steps divide each
// other level by level, so a row reads the next at a whole index.
inline void strides(std::vector<Level>& levels) noexcept
{
    std::int64_t first = 0, step = 0;  // the first level's entries: deficit 0
    for (Level& lv : levels) {
        if (lv.deepest >= lv.gain) {
            step = gcd(step, lv.gain);
            first %= step;
        }
        lv.first = first;
        lv.step = step;
        first += lv.stake;
    }
}

// Where states of a kind play at a level: indices from lo up to, not including, top.
struct Span {
    // No index: far enough out that arithmetic on indices stays within the ints.
    static constexpr std::int64_t beyond = std::int64_t(1) << 62;

    std::int64_t lo, top;
    bool holds(std::int64_t k) const noexcept { return k >= lo && k < top; }
};

// What a call would take, known before it solves.
struct Cost {
    double cells;      // states solved
    std::size_t row;   // the longest level row, in states
    std::size_t ring;  // the stretches kept: a power of 2 above the highs that one hit can reach
};

// The states of highs h from `first` to top - 1 and their levels, and the memory they need.
inline Cost cost_of(const std::vector<Level>& levels, std::int64_t first, std::int64_t top) noexcept
{
    Cost c{0.0, 0, 1};
    for (const Level& lv : levels) {
        c.ring = std::max(c.ring, std::bit_ceil(static_cast<std::size_t>(lv.gain) + 1));
        // The row's states up to width min(deepest, h - lowest), summed over h: for widths y
        // from lv.first up, floor((y - first) / step) + 1 each while the width rises, then the
        // whole row.
        const std::int64_t from = std::max(first, lv.lowest + lv.first);
        if (from >= top)
            continue;
        const std::int64_t full = lv.lowest + lv.deepest;  // from here on the row is whole
        const std::int64_t rising_end = std::min(top - 1, full);
        const auto rising = [&](std::int64_t to) {  // widths lv.first .. lv.first + to
            if (lv.step == 0)
                return static_cast<double>(to + 1);
            const double q = static_cast<double>(to / lv.step), step = static_cast<double>(lv.step);
            return static_cast<double>(to + 1) + step * q * (q - 1) / 2
                + q * static_cast<double>(to - (to / lv.step) * lv.step + 1);
        };
        if (rising_end >= from) {
            c.cells += rising(rising_end - lv.lowest - lv.first);
            if (from - lv.lowest - lv.first > 0)
                c.cells -= rising(from - lv.lowest - lv.first - 1);
        }
        const std::int64_t flat_from = std::max(from, full + 1);
        if (flat_from <= top - 1)
            c.cells += static_cast<double>(top - flat_from) * static_cast<double>(lv.cells(lv.deepest));
        c.row = std::max(c.row, static_cast<std::size_t>(lv.cells(std::min(lv.deepest, top - 1 - lv.lowest))));
    }
    return c;
}

// The bytes that solving takes for values of `width` doubles.
inline double bytes_of(const Cost& c, std::size_t width) noexcept
{
    return (2.0 * static_cast<double>(c.row) + static_cast<double>(c.ring)) * static_cast<double>(width)
        * sizeof(double);
}

// x = a + r x at the state of a reset, r = v[back] the chance of coming back to it. Near 1, r
// carries rounding errors as large as 1 - r; a run from there either ends or comes back, so
// 1 - r is also the chance of ending, which carries none of that cancellation.
template <class Rules>
Step close_return(const Rules& rules, double (&v)[Rules::width]) noexcept
{
    const double r = v[Rules::back];
    if (r == 0.0)
        return Step::ok;
    double rest = 1.0 - r;
    if (r >= 0.5) {
        rest = rules.rest(v);
        if (!(rest >= std::numeric_limits<double>::min()))
            return Step::bail;
    }
    for (double& x : v)
        x /= rest;
    v[Rules::back] = 0.0;
    return Step::ok;
}

// The values of one state: every figure of the run (odds/figures.hpp), in its layout.
template <std::size_t N>
struct StateValues {
    double v[N];
};

// What the lattice's solvers read of a run, a Rules:
//   Figures                      the run's figures (odds/figures.hpp): what a state's values hold
//   width, spins, back           those of the Figures: doubles per state, each spin adding 1 to
//                                the one at `spins` (if >= 0), `back` (where the run can come back
//                                to the state of its last reset) the chance of coming back
//   levels()                     the levels that can play, the first the level after a reset
//   first, top                   the highs solved: first to top - 1
//   hit_kind(level)              the kind of a balance just after a hit at that level (0 is a
//                                rounded balance)
//   span(level, kind)            where states of that level and kind play (level may be
//                                levels().size(), where none does)
//   outcome(level, kind, k)      the outcome of a final state, by the run's own rule
//   end(level, kind, k, out)     the values of a final state: that outcome's figures
//   rest(values)                 the chance of ending before coming back, where `back` is used
//   tie(h, level)                a hit at that level lands exactly on h: Step::ok to stay at the
//                                level (a run that comes back does so instead), Step::bail where
//                                the kernel cannot follow
//   final_start_states           the states counted for a run that ends before its first spin
//                                (solve_lattice, odds/lattice/solve.hpp)
//   follows_ties(budget, out)    whether no tie of the run makes the solvers hand it over, where
//                                finding out takes at most `budget` steps (out unchanged beyond)

}  // namespace odds::lattice
