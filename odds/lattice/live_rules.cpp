// The live run (Belvane_Strategy) on the balance lattice.
//
// The live run rounds every balance, so it has one kind of balance; its reset test compares two
// rounded balances, which is a comparison of their cents, and a win that lands exactly on the
// balance of the last reset comes back to the state of that reset (the lattice's `back`). Its
// stakes are those of the user's progression; where an entry is below 1 a stake could shrink
// again, and the lattice leaves such a run to the state-by-state solver.
#include "odds/lattice/solve.hpp"

#include "common/live_run.hpp"

namespace odds {
namespace {

using bv::round2_through;
using lattice::Grid;
using lattice::Level;
using lattice::Span;

constexpr std::int64_t none = -Span::beyond;
constexpr std::int64_t never = Span::beyond;

// The run's figures where `full`, else only the chance of "Won".
template <bool full>
class LiveRules {
public:
    static constexpr std::size_t width = full ? 7 : 3;
    static constexpr int spins = full ? 5 : -1;
    static constexpr int back = full ? 6 : 2;
    static constexpr std::size_t final_start_states = 0;

    std::int64_t first = 0, top = 0;

    Step init(const LiveSetting& setting, PyObject* round)
    {
        Amount base, initial, goal, max_loss, table_limit;
        if (!bv::as_amount(setting.base_unit, base) || !bv::as_amount(setting.initial_balance, initial)
            || !bv::as_amount(setting.goal, goal) || !bv::as_amount(setting.max_loss, max_loss)
            || !bv::as_amount(setting.table_limit, table_limit))
            return Step::bail;
        // Only the entries of the levels the lattice can hold are read: a progression of
        // millions would otherwise be copied here with no signal check.
        const auto n = static_cast<std::size_t>(PyList_GET_SIZE(setting.progression));
        std::vector<Amount> entries(std::min(n, max_levels));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Amount& e = entries[i];
            if (!bv::as_amount(PyList_GET_ITEM(setting.progression, static_cast<Py_ssize_t>(i)), e) || !(e.v >= 1.0))
                return Step::bail;
        }
        Amount balance, target, floor;
        if (!round2_through(round, initial, balance))
            return Step::error;
        if (!add(initial, goal, target) || !sub(initial, max_loss, floor))
            return Step::bail;
        target_ = target.v;
        floor_ = floor.v;
        std::int64_t start, floor_cents, target_cents, initial_cents;
        if (!lattice::whole_cents(balance, start) || !lattice::near_cents(floor_, floor_cents)
            || !lattice::near_cents(target_, target_cents) || !lattice::near_cents(initial.v, initial_cents)
            || !std::isfinite(table_limit.v))
            return Step::bail;

        // The stakes, up to the first level that plays nowhere: over the table's limit, or too
        // large for any balance between the floor and the target.
        const bv::MachineArithmetic a{round};
        const std::size_t appended = n + bv::appended_levels;
        std::vector<std::int64_t> stakes;
        std::vector<double> pays;  // 12 * (stake / 10)
        for (std::size_t li = 0;; ++li) {
            if (li > max_levels || li > appended)
                return Step::bail;
            // math.prod(prog[counter], ..., prog[0]) from the int 1, counter = li - 1
            const auto product = [&](Amount& out) {
                out = {1, true};
                for (std::size_t i = li; i-- > 0;)
                    if (!mul(out, i < entries.size() ? entries[i] : Amount{2, true}, out))
                        return Step::bail;
                return Step::ok;
            };
            Amount stake, street, pay, lost_line;
            std::int64_t stake_cents;
            Step s = li == 0 ? bv::base_stake(a, base, stake) : bv::live_stake(a, base, product, stake);
            if (s == Step::ok)
                s = bv::live_payout(a, stake, pay);
            if (s == Step::ok)
                s = bv::live_street_stake(a, stake, street);
            if (s == Step::ok)
                s = a.add(floor, stake, lost_line);
            if (s != Step::ok)
                return s;
            if (!lattice::whole_cents(stake, stake_cents) || stake_cents <= 0)
                return Step::bail;
            stakes.push_back(stake_cents);
            pays.push_back(pay.v);
            fits_.push_back(compare(street, table_limit, Py_LE));
            over_.push_back(compare(street, table_limit, Py_GT));
            lost_lines_.push_back(lost_line.v);
            if (!fits_.back() || floor_cents + stake_cents > target_cents + 1)
                break;
        }
        // A level's win adds its pay and rounds: whole cents, the same at every balance that
        // the lattice holds, checked at both ends of it.
        std::vector<std::int64_t> gains(stakes.size() - 1);
        std::int64_t unit = 0;
        const std::int64_t ends[] = {std::min(floor_cents, start) - 2, std::max(target_cents, start) + 2};
        for (std::size_t li = 0; li + 1 < stakes.size(); ++li) {
            for (std::size_t e = 0; e < 2; ++e) {
                Amount won;
                std::int64_t won_cents;
                if (!round2_through(round, {lattice::cents_value(ends[e]) + pays[li], false}, won))
                    return Step::error;
                if (!lattice::whole_cents(won, won_cents) || (e == 1 && won_cents - ends[e] != gains[li] + stakes[li]))
                    return Step::bail;
                if (e == 0)
                    gains[li] = won_cents - ends[e] - stakes[li];
            }
            if (gains[li] <= 0)
                return Step::bail;
            unit = lattice::gcd(lattice::gcd(unit, stakes[li]), gains[li]);
        }
        if (unit == 0)
            unit = 1;
        grid_ = {start, unit, 0, 0};
        grid_.lo = grid_.index_down(std::min(floor_cents, start)) - 2;
        grid_.hi = grid_.index_up(std::max(target_cents, start)) + 2;
        initial_ = none;
        if ((initial_cents - start) % unit == 0 && lattice::cents_value(initial_cents) == initial.v)
            initial_ = grid_.index_down(initial_cents);

        top = grid_.from([&](std::int64_t k) { return !(grid_.value(k) < target_); });
        std::int64_t deepest = 0;
        for (std::size_t li = 0; li < stakes.size(); ++li) {
            const double stake = lattice::cents_value(stakes[li]);
            plays_.push_back(fits_[li] ? grid_.from([&](std::int64_t k) { return grid_.value(k) - stake >= floor_; })
                                       : never);
            lost_.push_back(grid_.from([&](std::int64_t k) { return !(grid_.value(k) < lost_lines_[li]); }));
            if (li + 1 < stakes.size()) {
                levels_.push_back({stakes[li] / unit, gains[li] / unit, deepest, plays_[li]});
                deepest += stakes[li] / unit;
            }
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

    // The report's outcome rules, in their order.
    void end(std::size_t level, int, std::int64_t k, double* out) const noexcept
    {
        for (std::size_t i = 0; i < width; ++i)
            out[i] = 0.0;
        const bool won = k >= top;
        if constexpr (full) {
            LiveSum outcome = live_won;
            if (!won)
                outcome = k < lost_[level] && k != initial_ ? live_lost : over_[level] ? live_table_limit : live_tied;
            out[outcome] = 1.0;
            out[live_balance] = grid_.value(k);
        } else {
            out[0] = won ? 1.0 : 0.0;
            out[1] = 1.0;
        }
    }

    // The chance of ending, summed over the outcomes.
    double rest(const double* v) const noexcept
    {
        if constexpr (full)
            return v[live_won] + v[live_lost] + v[live_table_limit] + v[live_tied];
        return v[1];
    }

    Step tie(std::int64_t, std::size_t) const noexcept { return Step::ok; }

private:
    // More levels than stakes growing from a cent can have below 2**40 cents, but for entries of
    // 1 in the user's progression.
    static constexpr std::size_t max_levels = 96;

    double floor_ = 0, target_ = 0;
    Grid grid_{};
    std::int64_t initial_ = none;    // the index whose balance equals initial_balance, if any
    std::vector<bool> fits_, over_;  // the table tests, per level
    std::vector<double> lost_lines_;
    std::vector<std::int64_t> plays_, lost_;  // per level: the least index that plays, that is not lost
    std::vector<Level> levels_;
};

template <bool full>
Step solve(const LiveSetting& setting, PyObject* round, double p, std::size_t limit, Solvers solvers,
           Interrupts& interrupts, LiveOutcome& out) noexcept
{
    try {
        LiveRules<full> rules;
        Step s = rules.init(setting, round);
        if (s != Step::ok)
            return s;
        typename lattice::Solver<LiveRules<full>>::Values v{};
        std::size_t cells = 0;
        if ((s = solve_lattice(rules, p, limit, solvers, interrupts, v, cells)) != Step::ok)
            return s;
        if constexpr (full)
            out = {v.v[live_won], v.v[live_lost], v.v[live_table_limit], v.v[live_tied], v.v[live_balance],
                   v.v[5],        cells};
        else
            out = {v.v[0], 0.0, 0.0, 0.0, 0.0, 0.0, cells};
        return Step::ok;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return Step::error;
    }
}

}  // namespace

Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  bool balances, Solvers solvers, Interrupts& interrupts, LiveOutcome& out) noexcept
{
    return balances ? solve<true>(setting, round, hit_probability, state_limit, solvers, interrupts, out)
                    : solve<false>(setting, round, hit_probability, state_limit, solvers, interrupts, out);
}

}  // namespace odds
