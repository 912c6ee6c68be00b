// The live run's chain on machine numbers, for exact ints and floats: the fast path. Every step
// is the kernel's (common/amount.hpp), which gives the interpreter's value and type or says
// that it cannot; the walk then starts again on the objects (odds/live_objects.cpp).
#include "odds/live_chain.hpp"

namespace odds {
namespace {

using bv::compare;
using bv::round2_through;

class LiveNativeSpace {
public:
    using Key = LiveKey;
    static constexpr std::size_t sums = live_sums;
    static constexpr bool returns = true;
    static constexpr std::size_t outcomes = live_outcomes;
    static constexpr bool keeps_finals = false;
    static constexpr std::size_t slots_per_state = 4;
    static constexpr auto signals = &Interrupts::machine;

    LiveNativeSpace(PyObject* round, Interrupts& interrupts) noexcept : round_(round), interrupts_(interrupts) {}

    // Step::bail where an amount or an entry is not an exact int or float that a double holds.
    Step init(const LiveSetting& setting)
    {
        if (!bv::as_amount(setting.base_unit, base_unit_) || !bv::as_amount(setting.initial_balance, initial_)
            || !bv::as_amount(setting.goal, goal_) || !bv::as_amount(setting.max_loss, max_loss_)
            || !bv::as_amount(setting.table_limit, table_limit_))
            return Step::bail;
        const Py_ssize_t n = PyList_GET_SIZE(setting.progression);
        entries_.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (interrupts_.machine.tick() < 0)
                return Step::error;
            Amount entry;
            if (!bv::as_amount(PyList_GET_ITEM(setting.progression, i), entry))
                return Step::bail;
            entries_.push_back(entry);
        }
        ints_from_ = entries_.size();
        while (ints_from_ > 0 && entries_[ints_from_ - 1].integral)
            --ints_from_;
        return Step::ok;
    }

    Step start(Key& k)
    {
        Amount balance;
        if (!round2_through(round_, initial_, balance))
            return Step::error;
        // Both are constant over the run: initial_balance + goal and initial_balance - max_loss.
        if (!add(initial_, goal_, target_) || !sub(initial_, max_loss_, floor_))
            return Step::bail;
        k = {balance.v, balance.v, -1, balance.integral, balance.integral};
        return Step::ok;
    }

    // The stop test, its three conditions in their order, and the report's outcome where it
    // fails.
    Step ending(const Key& k, Ending& end)
    {
        Level* lv = nullptr;
        Step s = level(k.counter, lv);
        if (s != Step::ok)
            return s;
        const Amount balance{k.balance, k.balance_int};
        end.final = true;
        if (compare(balance, target_, Py_LT)) {
            Amount after;
            if (!sub(balance, lv->stake, after))
                return Step::bail;
            if (compare(after, floor_, Py_GE)) {
                if ((s = table_test(*lv)) != Step::ok)
                    return s;
                end.final = !lv->fits_table;
            }
        }
        if (!end.final)
            return Step::ok;
        LiveSum outcome = live_tied;
        if (compare(balance, target_, Py_GE)) {
            outcome = live_won;
        } else {
            Amount lost_line;  // (initial_balance - max_loss) + bet_amount
            if (!add(floor_, lv->stake, lost_line))
                return Step::bail;
            if (compare(balance, lost_line, Py_LT) && compare(balance, initial_, Py_NE)) {
                outcome = live_lost;
            } else {
                if ((s = table_test(*lv)) != Step::ok)
                    return s;
                if (lv->over_table)
                    outcome = live_table_limit;
            }
        }
        live_end(end, outcome, k.balance);
        return Step::ok;
    }

    Step next(const Key& k, Key* hit, Key* miss)
    {
        Level& lv = levels_[static_cast<std::size_t>(k.counter + 1)];
        Amount paid, balance;
        if (!sub({k.balance, k.balance_int}, lv.stake, paid))
            return Step::bail;
        if (!round2_through(round_, paid, balance))
            return Step::error;
        if (miss)
            *miss = {balance.v, k.last, k.counter + 1, balance.integral, k.last_int};
        if (hit) {
            if (!lv.payout_known) {
                // 12 * (bet_amount / 10)
                Amount tenth;
                if (!truediv(lv.stake, {10, true}, tenth) || !mul({12, true}, tenth, lv.payout))
                    return Step::bail;
                lv.payout_known = true;
            }
            Amount won, reference;
            if (!add(balance, lv.payout, won))
                return Step::bail;
            if (!round2_through(round_, won, won) || !round2_through(round_, {k.last, k.last_int}, reference))
                return Step::error;
            if (compare(won, reference, Py_GE)) {
                Amount last;
                if (!round2_through(round_, won, last))
                    return Step::error;
                *hit = {won.v, last.v, -1, won.integral, last.integral};
            } else {
                *hit = {won.v, k.last, k.counter, won.integral, k.last_int};
            }
        }
        return Step::ok;
    }

    Step hash(const Key& k, std::uint64_t& out) const noexcept
    {
        const auto counter = static_cast<std::uint64_t>(static_cast<std::int64_t>(k.counter));
        out = state_hash(key_bits(k.balance), key_bits(k.last), counter * 4 + k.balance_int * 2 + k.last_int);
        return Step::ok;
    }

    Step same(const Key& a, const Key& b, bool& out) const noexcept
    {
        out = key_bits(a.balance) == key_bits(b.balance) && key_bits(a.last) == key_bits(b.last)
           && a.counter == b.counter && a.balance_int == b.balance_int && a.last_int == b.last_int;
        return Step::ok;
    }

    bool pivot(const Key& k) const noexcept { return k.counter == -1; }

private:
    struct Level {
        Amount stake;   // bet_amount at this level
        Amount payout;  // 12 * (stake / 10), at the level's first win
        bool payout_known;
        bool table_known;
        bool fits_table;  // round(stake / 10, 2) <= table_limit
        bool over_table;  // round(stake / 10, 2) > table_limit
    };

    Step table_test(Level& lv)
    {
        if (lv.table_known)
            return Step::ok;
        Amount tenth, street;
        if (!truediv(lv.stake, {10, true}, tenth))
            return Step::bail;
        if (!round2_through(round_, tenth, street))
            return Step::error;
        lv.fits_table = compare(street, table_limit_, Py_LE);
        lv.over_table = compare(street, table_limit_, Py_GT);
        lv.table_known = true;
        return Step::ok;
    }

    // The stake of a level: round(10 * base_unit, 2) at -1, and from 0 on
    // round((10 * base_unit) * math.prod(prog[counter], ..., prog[0]), 2), the product taken in
    // that order as math.prod takes it, from the int 1.
    //
    // That order takes the ints above the last entry that is not an int first (the appended 2s
    // among them), and their product is the same exact int in any order, or fails alike: each
    // partial product divides it, and a double holds every divisor of an int it holds. So that
    // product is carried from level to level, and only the entries from that last one down are
    // multiplied again.
    Step level(std::int32_t counter, Level*& out)
    {
        const auto wanted = static_cast<std::size_t>(counter + 1);
        while (levels_.size() <= wanted) {
            const std::size_t k = levels_.size();  // the level is k - 1
            Amount raw;
            if (!mul({10, true}, base_unit_, raw))
                return Step::bail;
            if (k > 0) {
                const std::size_t levels = entries_.size() + appended_levels;
                if (k > levels)
                    return past_the_progression(levels);
                Amount product{1, true};
                std::size_t below = k;  // the entries still to multiply, from below - 1 down
                if (k - 1 >= ints_from_) {
                    if (!mul(ints_product_, entry(k - 1), ints_product_))
                        return Step::bail;
                    product = ints_product_;
                    below = ints_from_;
                }
                for (std::size_t i = below; i-- > 0;) {
                    if (interrupts_.machine.tick() < 0)
                        return Step::error;
                    if (!mul(product, entry(i), product))
                        return Step::bail;
                }
                if (!mul(raw, product, raw))
                    return Step::bail;
            }
            Level lv{};
            if (!round2_through(round_, raw, lv.stake))
                return Step::error;
            levels_.push_back(lv);
        }
        out = &levels_[wanted];
        return Step::ok;
    }

    Amount entry(std::size_t i) const noexcept { return i < entries_.size() ? entries_[i] : Amount{2, true}; }

    PyObject* round_;
    Amount base_unit_{}, initial_{}, goal_{}, max_loss_{}, table_limit_{};
    std::vector<Amount> entries_;
    std::size_t ints_from_ = 0;       // prog[ints_from_] and every entry after it are ints
    Amount ints_product_{1, true};    // their product up to the highest level computed
    Interrupts& interrupts_;  // a long progression's entries and products can take long
    Amount target_{}, floor_{};
    std::vector<Level> levels_;  // by counter + 1
};

}  // namespace

Step solve_live_native(const LiveSetting& setting, PyObject* round, double hit_probability,
                       LiveBuffers& buffers, Interrupts& interrupts, LiveOutcome& out) noexcept
{
    try {
        LiveNativeSpace space(round, interrupts);
        if (Step s = space.init(setting); s != Step::ok)
            return s;
        return solve_chain(space, buffers, hit_probability, interrupts, out);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return Step::error;
    }
}

}  // namespace odds
