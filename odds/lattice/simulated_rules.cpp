// The simulated run (Belvane_Simulator) on the balance lattice.
//
// Its hit adds the rounded payout to the rounded balance without rounding the sum, so a balance
// just after a hit at level m is the float sum of the two, which may differ from the balance
// that rounding gives at the same cents by a unit in the last place: kind m + 1 of a balance,
// kind 0 being a rounded one. Each kind has its own thresholds for the loop test; the next spin
// rounds again. The one comparison of two balances of the same cents, a hit that lands exactly
// on the high, is left to the state-by-state solver unless the lattice shows that it cannot
// happen or that the kinds agree.
#include "odds/lattice/solve.hpp"

#include "common/simulated_run.hpp"

namespace odds {
namespace {

using lattice::Grid;
using lattice::Level;
using lattice::Span;

// The run's figures where `full`, else only the chance of the goal.
template <bool full>
class SimulatedRules {
public:
    static constexpr std::size_t width = full ? 5 : 1;
    static constexpr int spins = full ? 4 : -1;
    static constexpr int back = -1;
    static constexpr std::size_t final_start_states = 1;

    std::int64_t first = 0, top = 0;

    // Step::bail where the lattice cannot follow the run.
    Step init(const Amount amounts[4], PyObject* round)
    {
        const bv::MachineArithmetic a{round};
        bv::SimulatedStart<bv::MachineArithmetic> st;
        Amount floor, target;
        Step s = bv::simulated_start(a, amounts[1], amounts[2], amounts[3], st);
        if (s == Step::ok)
            s = bv::simulated_floor(a, st, floor);
        if (s == Step::ok)
            s = bv::simulated_target(a, st, target);
        if (s != Step::ok)
            return s;
        floor_ = floor.v;
        target_ = target.v;
        std::int64_t start, floor_cents, target_cents;
        if (!lattice::whole_cents(st.balance, start) || !lattice::near_cents(floor_, floor_cents)
            || !lattice::near_cents(target_, target_cents))
            return Step::bail;
        // The levels whose stake fits between the floor and the target, at most: every balance
        // that plays lies between those two.
        std::int64_t unit = 0;
        std::vector<std::int64_t> stakes, payouts;
        for (std::int64_t level = 1;; ++level) {
            if (level > max_levels)
                return Step::bail;
            Amount stake, payout;
            std::int64_t stake_cents, payout_cents;
            if ((s = bv::aggressive_stake(a, amounts[0], level, stake)) != Step::ok)
                return s;
            if (!lattice::whole_cents(stake, stake_cents) || stake_cents <= 0)
                return Step::bail;
            if (floor_cents + stake_cents > target_cents + 1)
                break;
            if ((s = bv::hit_payout(a, stake, payout)) != Step::ok)
                return s;
            if (!lattice::whole_cents(payout, payout_cents) || payout_cents <= stake_cents)
                return Step::bail;
            Amount lowest;
            if ((s = a.add(floor, stake, lowest)) != Step::ok)
                return s;
            stakes.push_back(stake_cents);
            payouts.push_back(payout_cents);
            lowest_.push_back(lowest.v);
            unit = lattice::gcd(lattice::gcd(unit, stake_cents), payout_cents);
        }
        if (stakes.empty())
            unit = 1;
        grid_ = {start, unit, 0, 0};
        grid_.lo = grid_.index_down(std::min(floor_cents, start)) - 2;
        grid_.hi = grid_.index_up(std::max(target_cents, start)) + 2;
        payouts_ = payouts;
        const std::size_t kinds = stakes.size() + 1;
        // The target test per kind, then the floor test per level and kind; a level past the
        // last plays nowhere.
        tops_.resize(kinds);
        for (std::size_t kind = 0; kind < kinds; ++kind)
            tops_[kind] = grid_.from([&](std::int64_t k) { return !(balance(kind, k) < target_); });
        top = *std::max_element(tops_.begin(), tops_.end());
        plays_.assign((stakes.size() + 1) * kinds, Span::beyond);
        std::int64_t deepest = 0;
        for (std::size_t li = 0; li < stakes.size(); ++li) {
            Level lv{stakes[li] / unit, (payouts[li] - stakes[li]) / unit, deepest, Span::beyond};
            for (std::size_t kind = 0; kind < kinds; ++kind) {
                const std::int64_t lo = grid_.from([&](std::int64_t k) { return balance(kind, k) >= lowest_[li]; });
                plays_[li * kinds + kind] = lo;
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

    // A final state: the goal is reached where the target test fails.
    void end(std::size_t, int kind, std::int64_t k, double* out) const noexcept
    {
        const bool reached = k >= tops_[static_cast<std::size_t>(kind)];
        out[0] = reached ? 1.0 : 0.0;
        if constexpr (full) {
            const double b = balance(static_cast<std::size_t>(kind), k);
            out[1] = reached ? 0.0 : 1.0;
            out[2] = b;
            out[3] = reached ? 0.0 : b;
            out[4] = 0.0;
        }
    }

    double rest(const double*) const noexcept { return 0.0; }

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

private:
    // More levels than doubling stakes from a cent can have below 2**40 cents.
    static constexpr std::int64_t max_levels = 64;

    // The balance of a kind at an index: rounded, or the sum just after a hit.
    double balance(std::size_t kind, std::int64_t k) const noexcept
    {
        const std::int64_t c = grid_.cents(k);
        if (kind == 0)
            return lattice::cents_value(c);
        const std::int64_t payout = payouts_[kind - 1];
        return lattice::cents_value(c - payout) + lattice::cents_value(payout);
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

    double floor_ = 0, target_ = 0;
    Grid grid_{};
    std::vector<double> lowest_;         // the floor plus the stake, per level
    std::vector<std::int64_t> payouts_;  // in cents, per level
    std::vector<std::int64_t> tops_;     // per kind: the least index that stops at the target
    std::vector<std::int64_t> plays_;    // per level and kind: the least index that passes the floor test
    std::vector<Level> levels_;
    std::vector<bool> reach_;
};

template <bool full>
Step solve(const Amount amounts[4], PyObject* round, double p, std::size_t limit, Solvers solvers,
           Interrupts& interrupts, Outcome& out) noexcept
{
    try {
        SimulatedRules<full> rules;
        Step s = rules.init(amounts, round);
        if (s != Step::ok)
            return s;
        typename lattice::Solver<SimulatedRules<full>>::Values v{};
        std::size_t cells = 0;
        if ((s = solve_lattice(rules, p, limit, solvers, interrupts, v, cells)) != Step::ok)
            return s;
        if constexpr (full)
            out = {v.v[0], v.v[1], v.v[2], v.v[3], v.v[4], cells};
        else
            out = {v.v[0], 1.0 - v.v[0], 0.0, 0.0, 0.0, cells};
        return Step::ok;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return Step::error;
    }
}

}  // namespace

Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       bool balances, Solvers solvers, Interrupts& interrupts, Outcome& out) noexcept
{
    return balances ? solve<true>(amounts, round, hit_probability, state_limit, solvers, interrupts, out)
                    : solve<false>(amounts, round, hit_probability, state_limit, solvers, interrupts, out);
}

}  // namespace odds
