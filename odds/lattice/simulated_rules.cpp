// The simulated run (Belvane_Simulator) on the balance lattice.
//
// Its hit adds the rounded payout to the rounded balance without rounding the sum, so a balance
// just after a hit at level m is the float sum of the two, which may differ from the balance
// that rounding gives at the same cents by a unit in the last place: kind m + 1 of a balance,
// kind 0 being a rounded one. Each kind has its own thresholds for the loop test; the next spin
// rounds again. The one comparison of two balances of the same cents, a hit that lands exactly
// on the high, is left to the state-by-state solver unless the lattice shows that it cannot
// happen or that the kinds agree.
//
// Every number here is the run's own: the start, the bounds, the stakes, the payouts and the
// balances of each kind come from the run's rules (common/simulated_run.hpp), and each test on a
// balance (the loop test's two halves, the final test) is the rule itself asked at lattice
// balances. Each grows with the balance, so it holds from one index on: the threshold is found by
// asking the rule, and asked again on both sides of it; the hit's reset test is asked at both
// ends of the lattice. Where the rule disagrees with what the lattice would assume, the setting
// goes to the state-by-state solver.
#include "odds/lattice/solve.hpp"

#include "common/simulated_run.hpp"

namespace odds {
namespace {

using lattice::Grid;
using lattice::Level;
using lattice::Span;

template <bool every>
class SimulatedRules {
public:
    using Figures = SimulatedFigures<every>;
    static constexpr std::size_t width = Figures::width;
    static constexpr int spins = Figures::spins;
    static constexpr int back = Figures::back;
    static constexpr std::size_t final_start_states = 1;

    std::int64_t first = 0, top = 0;

    // Step::bail where the lattice cannot follow the run.
    Step init(const Amount amounts[4], PyObject* round, Context& context)
    {
        const A a{round};
        bv::SimulatedStart<A> st;
        Step s = bv::simulated_start(a, amounts[1], amounts[2], amounts[3], st);
        if (s == Step::ok)
            s = bv::simulated_floor(a, st, floor_);
        if (s == Step::ok)
            s = bv::simulated_target(a, st, target_);
        if (s != Step::ok)
            return s;
        std::int64_t start, floor_cents, target_cents;
        if (!lattice::whole_cents(st.balance, start) || !lattice::near_cents(floor_.v, floor_cents)
            || !lattice::near_cents(target_.v, target_cents))
            return Step::bail;
        // The levels up to the first whose stake no balance below the target can play (the
        // floor test grows with the balance).
        std::int64_t unit = 0;
        std::vector<std::int64_t> stakes;
        for (std::int64_t level = 1;; ++level) {
            if (level > max_levels || context.machine_step() < 0)
                return level > max_levels ? Step::bail : Step::error;
            Amount stake, payout, lowest;
            std::int64_t stake_cents, payout_cents;
            bool playable = false;
            s = bv::aggressive_stake(a, amounts[0], level, stake);
            if (s == Step::ok)
                s = bv::simulated_lowest(a, floor_, stake, lowest);
            if (s == Step::ok)
                s = bv::simulated_above_floor(a, target_, lowest, playable);
            if (s != Step::ok)
                return s;
            if (!lattice::whole_cents(stake, stake_cents) || stake_cents <= 0)
                return Step::bail;
            if (!playable)
                break;
            if ((s = bv::hit_payout(a, stake, payout)) != Step::ok)
                return s;
            if (!lattice::whole_cents(payout, payout_cents) || payout_cents <= stake_cents)
                return Step::bail;
            stakes.push_back(stake_cents);
            payouts_.push_back(payout_cents);
            lowest_.push_back(lowest);
            unit = lattice::gcd(lattice::gcd(unit, stake_cents), payout_cents);
        }
        if (stakes.empty())
            unit = 1;
        grid_ = {start, unit, 0, 0};
        grid_.lo = grid_.index_down(std::min(floor_cents, start)) - 2;
        grid_.hi = grid_.index_up(std::max(target_cents, start)) + 2;
        if ((s = resets_as_assumed(a)) != Step::ok)
            return s;
        const std::size_t kinds = stakes.size() + 1;
        // The final test per kind, the loop test's second half its negation; then the loop test's
        // first half per level and kind. A level past the last plays nowhere.
        tops_.resize(kinds);
        for (std::size_t kind = 0; kind < kinds && s == Step::ok; ++kind) {
            s = grid_.checked_from(
                [&](std::int64_t k, bool& out) { return bv::simulated_reached(a, balance(a, kind, k), target_, out); },
                tops_[kind]);
            for (const std::int64_t k : {tops_[kind] - 1, tops_[kind]}) {
                bool below = false;
                if (s == Step::ok)
                    s = bv::simulated_below_target(a, balance(a, kind, k), target_, below);
                if (s == Step::ok && below != (k < tops_[kind]))
                    s = Step::bail;
            }
        }
        if (s != Step::ok)
            return s;
        top = *std::max_element(tops_.begin(), tops_.end());
        plays_.assign((stakes.size() + 1) * kinds, Span::beyond);
        std::int64_t deepest = 0;
        for (std::size_t li = 0; li < stakes.size(); ++li) {
            Level lv{stakes[li] / unit, (payouts_[li] - stakes[li]) / unit, deepest, Span::beyond};
            for (std::size_t kind = 0; kind < kinds; ++kind) {
                std::int64_t& lo = plays_[li * kinds + kind];
                s = grid_.checked_from(
                    [&](std::int64_t k, bool& out) {
                        return bv::simulated_above_floor(a, balance(a, kind, k), lowest_[li], out);
                    },
                    lo);
                if (s != Step::ok)
                    return s;
                lv.lowest = std::min(lv.lowest, lo);
            }
            deepest += lv.stake;
            levels_.push_back(lv);
        }
        lattice::strides(levels_);
        first = levels_.empty() ? top : std::max<std::int64_t>(levels_[0].lowest, 0);
        return Step::ok;
    }

    const std::vector<Level>& levels() const noexcept { return levels_; }
    const Grid& grid() const noexcept { return grid_; }
    int hit_kind(std::size_t level) const noexcept { return static_cast<int>(level) + 1; }

    Span span(std::size_t level, int kind) const noexcept
    {
        const std::size_t kinds = tops_.size();
        if (level >= levels_.size())
            return {Span::beyond, -Span::beyond};
        return {plays_[level * kinds + static_cast<std::size_t>(kind)], tops_[static_cast<std::size_t>(kind)]};
    }

    // A final state: the goal is reached where the final test holds.
    std::size_t outcome(std::size_t, int kind, std::int64_t k) const noexcept
    {
        return k >= tops_[static_cast<std::size_t>(kind)] ? goal_reached : goal_missed;
    }

    void end(std::size_t level, int kind, std::int64_t k, double* out) const noexcept
    {
        Figures::end(outcome(level, kind, k), balance(static_cast<std::size_t>(kind), k), out);
    }

    double rest(const double* v) const noexcept { return Figures::rest(v); }

    // A hit at `level` that lands on the high h resets only where its sum exceeds the high's
    // balance, which is the first balance (h = 0) or the sum of a hit at any level.
    Step tie(std::int64_t h, std::size_t level)
    {
        if (!tie_reachable(level))
            return Step::ok;
        const double landing = balance(level + 1, h);
        for (std::size_t kind = h == 0 ? 0 : 1; kind < (h == 0 ? 1 : tops_.size()); ++kind)
            if (landing > balance(kind, h))
                return Step::bail;
        return Step::ok;
    }

    // Every tie the stretches would meet, asked before they solve, within `budget` comparisons.
    Step follows_ties(double budget, bool& out)
    {
        const std::int64_t low = std::max<std::int64_t>(first, 0);
        // Finding the ties that can be reached walks every deficit of every level once.
        double steps = 0.0;
        for (const Level& lv : levels_)
            steps += static_cast<double>(lv.deepest + lv.stake);
        if (steps > budget)
            return Step::ok;
        for (std::size_t li = 0; li < levels_.size(); ++li)
            if (tie_reachable(li))
                steps += static_cast<double>(top - low) * static_cast<double>(tops_.size());
        if (steps > budget)
            return Step::ok;
        for (std::int64_t h = low; h < top; ++h)
            for (std::size_t li = 0; li < levels_.size(); ++li)
                if (std::min(levels_[li].deepest, h - levels_[li].lowest) >= levels_[li].gain
                    && tie(h, li) != Step::ok) {
                    out = false;
                    return Step::ok;
                }
        return Step::ok;
    }

private:
    using A = bv::MachineArithmetic;

    // More levels than doubling stakes from a cent can have below 2**40 cents.
    static constexpr std::int64_t max_levels = 64;

    // The balance of a kind at an index: rounded, or the run's sum just after a hit.
    Amount balance(const A& a, std::size_t kind, std::int64_t k) const noexcept
    {
        const std::int64_t c = grid_.cents(k);
        if (kind == 0)
            return {lattice::cents_value(c), false};
        const std::int64_t payout = payouts_[kind - 1];
        Amount won;
        static_cast<void>(bv::simulated_won(a, {lattice::cents_value(c - payout), false},
                                            {lattice::cents_value(payout), false}, won));  // floats always add
        return won;
    }
    double balance(std::size_t kind, std::int64_t k) const noexcept { return balance(A{nullptr}, kind, k).v; }

    // A hit that lands above the high resets, one below it keeps the level: the rule's reset
    // test asked at both ends of the lattice, a unit above and below the high.
    Step resets_as_assumed(const A& a) const
    {
        for (std::size_t li = 0; li < payouts_.size(); ++li)
            for (const std::int64_t k : {grid_.lo, grid_.hi})
                for (const std::int64_t off : {-1, 1}) {
                    const std::int64_t high = grid_.cents(k), landing = high - off * grid_.unit;
                    Amount paid{lattice::cents_value(landing - payouts_[li]), false};
                    Amount highest{lattice::cents_value(high), false};
                    int level = 2;
                    Step s = bv::simulated_hit(a, paid, {lattice::cents_value(payouts_[li]), false}, highest, level, 1);
                    if (s != Step::ok)
                        return s;
                    if ((level == 1) != (off < 0))
                        return Step::bail;
                }
        return Step::ok;
    }

    // Whether a hit at the level can land exactly on the high: whether the deficit of its gain
    // is reachable there, going down from the reset by misses and hits at each level.
    bool tie_reachable(std::size_t level)
    {
        if (reach_.empty()) {
            std::vector<bool> at{true};  // deficits of the first level: 0
            for (const Level& lv : levels_) {
                for (std::size_t d = at.size(); d-- > 0;)
                    if (d + static_cast<std::size_t>(lv.gain) < at.size() && at[d + static_cast<std::size_t>(lv.gain)])
                        at[d] = true;
                reach_.push_back(static_cast<std::size_t>(lv.gain) < at.size()
                                 && at[static_cast<std::size_t>(lv.gain)]);
                std::vector<bool> next(at.size() + static_cast<std::size_t>(lv.stake), false);
                for (std::size_t d = 0; d < at.size(); ++d)
                    next[d + static_cast<std::size_t>(lv.stake)] = at[d];
                at.swap(next);
            }
        }
        return reach_[level];
    }

    Amount floor_{}, target_{};
    Grid grid_{};
    std::vector<Amount> lowest_;         // the floor plus the stake, per level
    std::vector<std::int64_t> payouts_;  // in cents, per level
    std::vector<std::int64_t> tops_;     // per kind: the least index that stops at the target
    std::vector<std::int64_t> plays_;    // per level and kind: the least index that passes the floor test
    std::vector<Level> levels_;
    std::vector<bool> reach_;
};

}  // namespace

Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       Solvers solvers, Context& context, Solved<SimulatedFigures<true>>& out) noexcept
{
    return solve_rules<SimulatedRules<true>>(amounts, round, hit_probability, state_limit, solvers, context, out);
}

Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       Solvers solvers, Context& context, Solved<SimulatedFigures<false>>& out) noexcept
{
    return solve_rules<SimulatedRules<false>>(amounts, round, hit_probability, state_limit, solvers, context, out);
}

}  // namespace odds
