// The live run's chain, one space over either arithmetic: on machine numbers for exact ints and
// floats (the fast path, which hands over to the objects where it cannot follow the
// interpreter), and on the Python objects themselves with their own operators, `round` and
// math.prod (the generic path, for every real number type and for ints that no double holds).
// Each step is the run's rule (common/live_run.hpp), computed only where a run computes it, so
// that the objects raise where a run would: the stake of a level at the loss that reaches it
// (an IndexError past the progression's end), a payout at the level's first win, the target,
// the floor and the table test only once a stop test gets to them.
#include "odds/walk/live_chain.hpp"

#include "odds/live_ladder.hpp"
#include "odds/walk/object_keys.hpp"

namespace odds {
namespace {

using bv::LiveEnd;
using bv::MachineArithmetic;
using bv::ObjectArithmetic;
using bv::Ref;

template <class A>
struct LiveKeys;

// An int and a float of one value are two states, as they are for the run's arithmetic.
template <>
struct LiveKeys<MachineArithmetic> {
    using Key = LiveKey;
    static constexpr auto signals = &Context::machine_step;

    static Amount balance(const Key& k) noexcept { return {k.balance, k.balance_int}; }
    // last_balance
    static Amount reference(const Key& k) noexcept { return {k.last, k.last_int}; }
    static Key make(Amount balance, Amount last, std::int32_t counter) noexcept
    {
        return {balance.v, last.v, counter, balance.integral, last.integral};
    }
    static Step as_double(Amount balance, double& out) noexcept
    {
        out = balance.v;
        return Step::ok;
    }
    static Step hash(const Key& k, std::uint64_t& out) noexcept
    {
        const auto counter = static_cast<std::uint64_t>(static_cast<std::int64_t>(k.counter));
        out = state_hash(key_bits(k.balance), key_bits(k.last), counter * 4 + k.balance_int * 2 + k.last_int);
        return Step::ok;
    }
    static Step same(const Key& a, const Key& b, bool& out) noexcept
    {
        out = key_bits(a.balance) == key_bits(b.balance) && key_bits(a.last) == key_bits(b.last)
            && a.counter == b.counter && a.balance_int == b.balance_int && a.last_int == b.last_int;
        return Step::ok;
    }
    static std::int32_t level(const Key& k) noexcept { return k.counter; }
};

template <>
struct LiveKeys<ObjectArithmetic> : ObjectKeys {
};

template <class A>
class LiveSpace {
    using V = typename A::Value;
    using Keys = LiveKeys<A>;

public:
    using Key = typename Keys::Key;
    using Figures = LiveFigures<true>;
    static constexpr bool keeps_finals = false;
    static constexpr std::size_t slots_per_state = 4;
    static constexpr auto signals = Keys::signals;

    enum Amounts { initial_balance, goal, max_loss, table_limit };

    LiveSpace(const A& arithmetic, const V (&amounts)[4], LiveLadder<A>& ladder, bool balances) noexcept
        : a_(arithmetic), amounts_(amounts), ladder_(ladder), balances_(balances)
    {
    }

    BV_RULE Step start(Key& k)
    {
        V balance;
        Step s = bv::live_start(a_, amounts_[initial_balance], balance);
        if (s == Step::ok) {
            V last = bv::copy_of(balance);
            k = Keys::make(std::move(balance), std::move(last), -1);
        }
        return s;
    }

    // The stop test, and the report's outcome where it fails.
    BV_RULE Step ending(const Key& k, Ending& end)
    {
        Level* lv = nullptr;
        Step s = level(Keys::level(k), lv);
        if (s != Step::ok)
            return s;
        const auto& balance = Keys::balance(k);
        auto target = [&](const V*& out) { return bound(target_, target_known_, true, out); };
        auto floor = [&](const V*& out) { return bound(floor_, floor_known_, false, out); };
        auto street_test = [&](int op, bool& out) { return table_test(*lv, op, out); };
        bool plays = false;
        if ((s = bv::live_plays(a_, balance, lv->stake, target, floor, street_test, plays)) != Step::ok)
            return s;
        end.final = !plays;
        if (plays)
            return Step::ok;
        LiveEnd outcome = LiveEnd::tied;
        s = bv::live_outcome(a_, balance, lv->stake, amounts_[initial_balance], target, floor, street_test, outcome);
        double final_balance = 0.0;
        if (s == Step::ok && balances_)
            s = Keys::as_double(balance, final_balance);
        if (s == Step::ok)
            Figures::end_sums(static_cast<std::size_t>(outcome), final_balance, end.sums);
        return s;
    }

    BV_RULE Step next(const Key& k, Key* hit, Key* miss)
    {
        const std::int32_t counter = Keys::level(k);
        Level& lv = levels_[static_cast<std::size_t>(counter + 1)];
        V balance;
        Step s = bv::pay_stake(a_, Keys::balance(k), lv.stake, balance);
        if (s != Step::ok)
            return s;
        if (hit) {
            if (!lv.payout_known) {
                if ((s = bv::live_payout(a_, lv.stake, lv.payout)) != Step::ok)
                    return s;
                lv.payout_known = true;
            }
            V won = bv::copy_of(balance);
            V last = bv::copy_of(Keys::reference(k));
            bool reset = false;
            if ((s = bv::live_win(a_, won, lv.payout, last, reset)) != Step::ok)
                return s;
            *hit = Keys::make(std::move(won), std::move(last), reset ? -1 : counter);
        }
        if (miss)
            *miss = Keys::make(std::move(balance), bv::copy_of(Keys::reference(k)), counter + 1);
        return Step::ok;
    }

    Step hash(const Key& k, std::uint64_t& out) const noexcept { return Keys::hash(k, out); }

    Step same(const Key& a, const Key& b, bool& out) const noexcept { return Keys::same(a, b, out); }

    bool pivot(const Key& k) const noexcept { return Keys::level(k) == -1; }

private:
    struct Level {
        V stake;   // bet_amount at this level
        V payout;  // 12 * (stake / 10), at the level's first win
        V street;  // round(stake / 10, 2), at the first table test
        bool payout_known = false, street_known = false;
        bool fits_known = false, over_known = false;  // the table tests asked
        bool fits_table = false, over_table = false;  // and their truths
    };

    // The target (`plus`) or the floor, computed where the run first computes it.
    Step bound(V& kept, bool& known, bool plus, const V*& out)
    {
        if (!known) {
            Step s = plus ? bv::live_target(a_, amounts_[initial_balance], amounts_[goal], kept)
                          : bv::live_floor(a_, amounts_[initial_balance], amounts_[max_loss], kept);
            if (s != Step::ok)
                return s;
            known = true;
        }
        out = &kept;
        return Step::ok;
    }

    // round(stake / 10, 2) <op> table_limit, for op Py_LE or Py_GT.
    Step table_test(Level& lv, int op, bool& out)
    {
        bool& known = op == Py_LE ? lv.fits_known : lv.over_known;
        bool& truth = op == Py_LE ? lv.fits_table : lv.over_table;
        if (!known) {
            Step s = Step::ok;
            if (!lv.street_known) {
                if ((s = bv::live_street_stake(a_, lv.stake, lv.street)) != Step::ok)
                    return s;
                lv.street_known = true;
            }
            if ((s = bv::live_table_test(a_, lv.street, amounts_[table_limit], op, truth)) != Step::ok)
                return s;
            known = true;
        }
        out = truth;
        return Step::ok;
    }

    // The stake of a level, computed where the run first computes it.
    Step level(std::int32_t counter, Level*& out)
    {
        const auto wanted = static_cast<std::size_t>(counter + 1);
        while (levels_.size() <= wanted) {
            Level lv;
            Step s = ladder_.stake(levels_.size(), lv.stake);
            if (s != Step::ok)
                return s;
            levels_.push_back(std::move(lv));
        }
        out = &levels_[wanted];
        return Step::ok;
    }

    const A a_;
    const V (&amounts_)[4];
    LiveLadder<A>& ladder_;
    const bool balances_;  // the expectation of the final balance is wanted
    V target_, floor_;     // initial_balance + goal, initial_balance - max_loss
    bool target_known_ = false, floor_known_ = false;
    std::vector<Level> levels_;  // by counter + 1
};

}  // namespace

Step solve_live_native(const LiveSetting& setting, PyObject* round, double hit_probability, LiveBuffers& buffers,
                       Context& context, Solved<LiveFigures<true>>& out) noexcept
{
    return context.within_memory([&] {
        Amount base_unit;
        Amount amounts[4];
        if (!bv::as_amount(setting.base_unit, base_unit) || !bv::as_amount(setting.initial_balance, amounts[0])
            || !bv::as_amount(setting.goal, amounts[1]) || !bv::as_amount(setting.max_loss, amounts[2])
            || !bv::as_amount(setting.table_limit, amounts[3]))
            return Step::bail;
        // Without the interpreter's lock, which the arithmetic and the ladder take back where
        // they must call it.
        const MachineArithmetic a{round, context.lock_slot()};
        LiveLadder<MachineArithmetic> ladder(a, base_unit, context);
        if (Step s = ladder.init(setting.progression); s != Step::ok)
            return s;
        LiveSpace<MachineArithmetic> space(a, amounts, ladder, true);
        Context::Unlocked unlocked(context);
        return solve_chain(space, buffers, hit_probability, context, out);
    });
}

Step solve_live_objects(const LiveSetting& setting, PyObject* round, PyObject* prod, double hit_probability,
                        std::size_t state_limit, bool balances, Context& context,
                        Solved<LiveFigures<true>>& out) noexcept
{
    const ObjectArithmetic a{round};
    LiveLadder<ObjectArithmetic> ladder(a, setting.base_unit, prod, context);
    if (Step s = ladder.init(setting.progression); s != Step::ok)
        return s;
    const Ref amounts[4] = {Ref::borrow(setting.initial_balance), Ref::borrow(setting.goal),
                            Ref::borrow(setting.max_loss), Ref::borrow(setting.table_limit)};
    LiveSpace<ObjectArithmetic> space(a, amounts, ladder, balances);
    return solve_chain(space, state_limit, hit_probability, context, out);
}

}  // namespace odds
