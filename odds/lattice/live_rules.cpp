// The live run (Belvane_Strategy) on the balance lattice.
//
// The live run rounds every balance, so it has one kind of balance; its reset test compares two
// rounded balances, which is a comparison of their cents, and a win that lands exactly on the
// balance of the last reset comes back to the state of that reset (the lattice's `back`). Its
// stakes are those of the user's progression; where an entry is below 1 a stake could shrink
// again, and the lattice leaves such a run to the state-by-state solver.
//
// Every number here is the run's own: the stakes, payouts and street stakes come from the run's
// rules (common/live_run.hpp) through its stake ladder, and every test on a balance (the stop
// test's target and floor, the outcome's target, loss line and starting balance) is the rule
// itself asked at lattice balances. Each of those tests grows with the balance (a comparison of
// the balance, or of the balance less a stake, with a fixed bound), so it holds from one index
// on: the threshold is found by asking the rule, and asked again on both sides of it. The
// lattice's own assumptions (a win adds the same whole cents at every balance; a win resets
// from the balance of the last reset up, and comes back exactly there) are the rule asked at the
// ends of the lattice. Where the rule disagrees with what the lattice would assume, the setting
// goes to the state-by-state solver.
#include "odds/lattice/solve.hpp"

#include "common/live_run.hpp"
#include "odds/live_ladder.hpp"

namespace odds {
namespace {

using bv::LiveEnd;
using lattice::Grid;
using lattice::Level;
using lattice::Span;

constexpr std::int64_t none = -Span::beyond;
constexpr std::int64_t never = Span::beyond;

// More levels than any lattice of the call's memory could solve.
constexpr std::size_t most_levels = std::size_t(1) << 16;

template <bool every>
class LiveRules {
public:
    using Figures = LiveFigures<every>;
    static constexpr std::size_t width = Figures::width;
    static constexpr int spins = Figures::spins;
    static constexpr int back = Figures::back;
    static constexpr std::size_t final_start_states = 0;

    std::int64_t first = 0, top = 0;

    // Step::bail where the lattice cannot follow the run.
    Step init(const LiveSetting& setting, PyObject* round, Context& context)
    {
        if (!bv::as_amount(setting.base_unit, base_) || !bv::as_amount(setting.initial_balance, initial_balance_)
            || !bv::as_amount(setting.goal, goal_) || !bv::as_amount(setting.max_loss, max_loss_)
            || !bv::as_amount(setting.table_limit, table_limit_))
            return Step::bail;
        const A a{round};
        Amount balance;
        Step s = bv::live_start(a, initial_balance_, balance);
        if (s == Step::ok)
            s = bv::live_target(a, initial_balance_, goal_, target_);
        if (s == Step::ok)
            s = bv::live_floor(a, initial_balance_, max_loss_, floor_);
        if (s != Step::ok)
            return s;
        std::int64_t start, floor_cents, target_cents, initial_cents;
        if (!lattice::whole_cents(balance, start) || !lattice::near_cents(floor_.v, floor_cents)
            || !lattice::near_cents(target_.v, target_cents) || !lattice::near_cents(initial_balance_.v, initial_cents))
            return Step::bail;
        if ((s = ladder(setting.progression, a, context)) != Step::ok)
            return s;
        // A level's win adds its pay and rounds: whole cents, the same at every balance of the
        // lattice, asked of the rule at both ends of it.
        const std::int64_t ends[] = {std::min(floor_cents, start) - 2, std::max(target_cents, start) + 2};
        std::int64_t unit = 0;
        gains_.assign(stakes_.size() - 1, 0);
        for (std::size_t li = 0; li + 1 < stakes_.size(); ++li) {
            for (std::size_t e = 0; e < 2; ++e) {
                std::int64_t won;
                if ((s = win_cents(a, ends[e] - stakes_[li], li, ends[e] + stakes_[li] + 1, won)) != Step::ok)
                    return s;
                if (e == 0)
                    gains_[li] = won - ends[e];
                else if (won - ends[e] != gains_[li])
                    return Step::bail;
            }
            if (gains_[li] <= 0)
                return Step::bail;
            unit = lattice::gcd(lattice::gcd(unit, stakes_[li]), gains_[li]);
        }
        if (unit == 0)
            unit = 1;
        grid_ = {start, unit, 0, 0};
        grid_.lo = grid_.index_down(std::min(floor_cents, start)) - 2;
        grid_.hi = grid_.index_up(std::max(target_cents, start)) + 2;
        if ((s = resets_as_assumed(a)) != Step::ok)
            return s;
        if ((s = thresholds(a, initial_cents)) != Step::ok)
            return s;
        std::int64_t deepest = 0;
        for (std::size_t li = 0; li + 1 < stakes_.size(); ++li) {
            levels_.push_back({stakes_[li] / unit, gains_[li] / unit, deepest, plays_[li]});
            deepest += stakes_[li] / unit;
        }
        lattice::strides(levels_);
        first = levels_.empty() ? top : std::max<std::int64_t>(levels_[0].lowest, 0);
        return Step::ok;
    }

    const std::vector<Level>& levels() const noexcept { return levels_; }
    const Grid& grid() const noexcept { return grid_; }
    int hit_kind(std::size_t) const noexcept { return 0; }

    Span span(std::size_t level, int) const noexcept
    {
        if (level >= levels_.size())
            return {never, none};
        return {plays_[level], top};
    }

    // The report's outcome of a final state at `level` (the level whose stake it would place)
    // and index k: the rule's own answer on each stretch of indices between its thresholds.
    std::size_t outcome(std::size_t level, int, std::int64_t k) const noexcept
    {
        if (k >= top)
            return live_won;
        if (k == initial_index_)
            return at_initial_[level];
        return k < loss_line_[level] ? below_line_[level] : above_line_[level];
    }

    void end(std::size_t level, int kind, std::int64_t k, double* out) const noexcept
    {
        Figures::end(outcome(level, kind, k), grid_.value(k), out);
    }

    double rest(const double* v) const noexcept { return Figures::rest(v); }

    // A win that lands on the high comes back to its reset: no tie.
    Step tie(std::int64_t, std::size_t) const noexcept { return Step::ok; }
    Step follows_ties(double, bool&) const noexcept { return Step::ok; }

private:
    using A = bv::MachineArithmetic;

    // The stakes by the run's ladder, up to the first level that plays nowhere: over the table's
    // limit, or a stake that even a balance at the target could not pay above the floor (the
    // floor test grows with the balance, and every balance that plays lies below the target).
    Step ladder(PyObject* progression, const A& a, Context& context)
    {
        LiveLadder<A> stakes(a, base_, context);
        Step s = stakes.init(progression);
        for (std::size_t li = 0; s == Step::ok; ++li) {
            if (li >= stakes.levels() || li >= most_levels || context.machine_step() < 0)
                return li >= stakes.levels() || li >= most_levels ? Step::bail : Step::error;
            // An entry below 1 could shrink a stake again: the thresholds would not nest.
            Amount entry;
            if (li > 0 && ((s = stakes.entry(li - 1, entry)) != Step::ok || !(entry.v >= 1.0)))
                return s == Step::ok ? Step::bail : s;
            Amount stake, pay, street;
            std::int64_t stake_cents;
            bool fits = false, over = false, payable = false;
            s = stakes.stake(li, stake);
            if (s == Step::ok)
                s = bv::live_payout(a, stake, pay);
            if (s == Step::ok)
                s = bv::live_street_stake(a, stake, street);
            if (s == Step::ok)
                s = bv::live_table_test(a, street, table_limit_, Py_LE, fits);
            if (s == Step::ok)
                s = bv::live_table_test(a, street, table_limit_, Py_GT, over);
            if (s == Step::ok)
                s = bv::live_above_floor(a, target_, stake, floor_of(), payable);
            if (s != Step::ok)
                return s;
            if (!lattice::whole_cents(stake, stake_cents) || stake_cents <= 0)
                return Step::bail;
            stakes_.push_back(stake_cents);
            stake_values_.push_back(stake);
            pays_.push_back(pay);
            fits_.push_back(fits);
            over_.push_back(over);
            if (!fits || !payable)
                return Step::ok;
        }
        return s;
    }

    auto floor_of() const noexcept
    {
        return [this](const Amount*& out) {
            out = &floor_;
            return Step::ok;
        };
    }

    // The cents after a win at level li from the balance of `paid` cents (the stake paid), with
    // the last reset at `last` cents: the run's live_win.
    Step win_cents(const A& a, std::int64_t paid, std::size_t li, std::int64_t last, std::int64_t& out) const
    {
        Amount balance{lattice::cents_value(paid), false}, reference{lattice::cents_value(last), false};
        bool reset = false;
        Step s = bv::live_win(a, balance, pays_[li], reference, reset);
        if (s != Step::ok)
            return s;
        return lattice::whole_cents(balance, out) ? Step::ok : Step::bail;
    }

    // A win that lands above the last reset's balance resets to it, one that lands exactly on it
    // comes back to that reset, one below it keeps the level: the rule's reset test asked at both
    // ends of the lattice, one unit above, on and below the reset.
    Step resets_as_assumed(const A& a) const
    {
        for (std::size_t li = 0; li + 1 < stakes_.size(); ++li)
            for (const std::int64_t k : {grid_.lo, grid_.hi})
                for (const std::int64_t off : {-1, 0, 1}) {
                    const std::int64_t high = grid_.cents(k), landing = high - off * grid_.unit;
                    Amount balance{lattice::cents_value(landing - gains_[li] - stakes_[li]), false};
                    Amount reference{lattice::cents_value(high), false};
                    bool reset = false;
                    Step s = bv::live_win(a, balance, pays_[li], reference, reset);
                    if (s != Step::ok)
                        return s;
                    if (reset != (off <= 0))
                        return Step::bail;
                }
        return Step::ok;
    }

    Step thresholds(const A& a, std::int64_t initial_cents)
    {
        const auto value = [&](std::int64_t k) { return Amount{grid_.value(k), false}; };
        Step s = grid_.checked_from(
            [&](std::int64_t k, bool& out) { return bv::live_reached(a, value(k), target_, out); }, top);
        // The stop test's first condition is the outcome's target test turned round.
        for (const std::int64_t k : {top - 1, top}) {
            bool below = false;
            if (s == Step::ok)
                s = bv::live_below_target(a, value(k), target_, below);
            if (s == Step::ok && below != (k < top))
                s = Step::bail;
        }
        // The index whose balance is the starting one, where a run that stops has not lost.
        initial_index_ = none;
        if (s == Step::ok && (initial_cents - grid_.start) % grid_.unit == 0) {
            const std::int64_t k = grid_.index_down(initial_cents);
            bool moved = true;
            s = bv::live_moved(a, value(k), initial_balance_, moved);
            if (s == Step::ok && !moved)
                initial_index_ = k;
        }
        for (std::size_t li = 0; s == Step::ok && li < stakes_.size(); ++li) {
            const Amount stake = stake_values_[li];
            std::int64_t plays = never, line = never;
            if (fits_[li])
                s = grid_.checked_from(
                    [&](std::int64_t k, bool& out) {
                        return bv::live_above_floor(a, value(k), stake, floor_of(), out);
                    },
                    plays);
            if (s == Step::ok)
                s = grid_.checked_from(
                    [&](std::int64_t k, bool& out) {
                        Step t = bv::live_under_loss_line(a, value(k), stake, floor_, out);
                        out = !out;
                        return t;
                    },
                    line);
            plays_.push_back(plays);
            loss_line_.push_back(line);
            if (s == Step::ok)
                s = outcomes(a, li);
        }
        return s;
    }

    // The outcome of a final state at each stretch of indices of a level, from the rule itself at
    // the indices that bound the stretches.
    Step outcomes(const A& a, std::size_t li)
    {
        const Amount stake = stake_values_[li];
        const auto street_test = [&](int op, bool& out) {
            out = op == Py_LE ? fits_[li] : over_[li];
            return Step::ok;
        };
        const auto target = [&](const Amount*& out) {
            out = &target_;
            return Step::ok;
        };
        const auto outcome_at = [&](std::int64_t k, std::size_t& out) {
            LiveEnd end = LiveEnd::tied;
            Step s = bv::live_outcome(a, Amount{grid_.value(k), false}, stake, initial_balance_, target, floor_of(),
                                      street_test, end);
            out = static_cast<std::size_t>(end);
            return s;
        };
        const std::int64_t line = std::min(loss_line_[li], top);
        std::size_t below = live_lost, above = live_tied, initial = live_tied;
        // A stretch is asked at an index other than the starting balance's.
        const auto other = [&](std::int64_t k, std::int64_t step) { return k == initial_index_ ? k + step : k; };
        Step s = outcome_at(other(line - 1, -1), below);
        if (s == Step::ok && line < top)
            s = outcome_at(other(line, 1), above);
        if (s == Step::ok && initial_index_ != none)
            s = outcome_at(initial_index_, initial);
        below_line_.push_back(below);
        above_line_.push_back(above);
        at_initial_.push_back(initial);
        if (s != Step::ok)
            return s;
        // The stretches' ends, asked again.
        for (const std::int64_t k : {line - 1, line, top - 1, top}) {
            if (k < grid_.lo || k > grid_.hi)
                continue;
            std::size_t truth = 0;
            if ((s = outcome_at(k, truth)) != Step::ok)
                return s;
            if (truth != outcome(li, 0, k))
                return Step::bail;
        }
        return Step::ok;
    }

    Amount base_{}, initial_balance_{}, goal_{}, max_loss_{}, table_limit_{}, target_{}, floor_{};
    Grid grid_{};
    std::int64_t initial_index_ = none;  // the index whose balance equals initial_balance, if any
    // Per level, up to the first that plays nowhere: its stake in cents and as the run holds it,
    // what a win pays, the table's two tests, the least index that plays, the loss line, and the
    // outcomes below and above the loss line and at the starting balance.
    std::vector<std::int64_t> stakes_, gains_;
    std::vector<Amount> stake_values_, pays_;
    std::vector<bool> fits_, over_;
    std::vector<std::int64_t> plays_, loss_line_;
    std::vector<std::size_t> below_line_, above_line_, at_initial_;
    std::vector<Level> levels_;
};

}  // namespace

Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  Solvers solvers, Context& context, Solved<LiveFigures<true>>& out) noexcept
{
    return solve_rules<LiveRules<true>>(setting, round, hit_probability, state_limit, solvers, context, out);
}

Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  Solvers solvers, Context& context, Solved<LiveFigures<false>>& out) noexcept
{
    return solve_rules<LiveRules<false>>(setting, round, hit_probability, state_limit, solvers, context, out);
}

}  // namespace odds
