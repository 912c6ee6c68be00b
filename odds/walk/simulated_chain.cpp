// The simulated run's chain, one space over either arithmetic: on machine numbers for exact
// ints and floats (the fast path, which hands over to the objects where it cannot follow the
// interpreter), and on the Python objects themselves with their own operators and the `round`
// in use (the generic path, for every real number type and for ints that no double holds).
// Each step is the run's rule (common/simulated_run.hpp), computed only where a run computes
// it, so that the objects raise where a run would: the target once the floor test has passed
// or the run has ended, a level's payout at its first hit, a final balance as a float only for
// the expectations that need it.
#include "odds/walk/simulated_chain.hpp"

#include "common/simulated_run.hpp"
#include "odds/walk/object_keys.hpp"

namespace odds {
namespace {

using bv::MachineArithmetic;
using bv::ObjectArithmetic;
using bv::Ref;

template <class A>
struct SimulatedKeys;

// An int balance and a float balance of the same value are two states, as on the objects.
template <>
struct SimulatedKeys<MachineArithmetic> {
    using Key = NativeKey;
    static constexpr auto signals = &Context::machine_step;

    static Amount balance(const Key& k) noexcept { return {k.balance, k.balance_int}; }
    // The highest balance, only ever compared, which reads no type.
    static Amount reference(const Key& k) noexcept { return {k.high, false}; }
    static Key make(Amount balance, Amount high, std::int32_t level) noexcept
    {
        return {balance.v, high.v, level, balance.integral};
    }
    static Step as_double(Amount balance, double& out) noexcept
    {
        out = balance.v;
        return Step::ok;
    }
    static Step hash(const Key& k, std::uint64_t& out) noexcept
    {
        out =
            state_hash(key_bits(k.balance), key_bits(k.high), static_cast<std::uint64_t>(k.level) * 2 + k.balance_int);
        return Step::ok;
    }
    static Step same(const Key& a, const Key& b, bool& out) noexcept
    {
        out = key_bits(a.balance) == key_bits(b.balance) && key_bits(a.high) == key_bits(b.high) && a.level == b.level
            && a.balance_int == b.balance_int;
        return Step::ok;
    }
};

template <>
struct SimulatedKeys<ObjectArithmetic> : ObjectKeys {
};

template <class A>
class SimulatedSpace {
    using V = typename A::Value;
    using Keys = SimulatedKeys<A>;

public:
    using Key = typename Keys::Key;
    using Figures = SimulatedFigures<true>;
    static constexpr bool keeps_finals = true;
    static constexpr std::size_t slots_per_state = 2;
    static constexpr auto signals = Keys::signals;

    // The four amounts: base unit, initial balance, goal, loss limit.
    SimulatedSpace(const A& arithmetic, const V (&amounts)[4], bool balances) noexcept
        : a_(arithmetic), amounts_(amounts), balances_(balances)
    {
    }

    BV_RULE Step start(Key& k)
    {
        Step s = bv::simulated_start(a_, amounts_[1], amounts_[2], amounts_[3], start_);
        if (s == Step::ok)
            s = bv::simulated_floor(a_, start_, floor_);
        if (s == Step::ok)
            k = Keys::make(std::move(start_.balance), bv::copy_of(start_.initial_balance), 1);
        return s;
    }

    BV_RULE Step ending(const Key& k, Ending& end)
    {
        const Level* lv;
        Step s = level(k.level, lv);
        if (s != Step::ok)
            return s;
        const auto& balance = Keys::balance(k);
        bool plays = false;
        s = bv::simulated_plays(
            a_, balance,
            [&](V& out) {
                out = bv::copy_of(lv->lowest);
                return Step::ok;
            },
            [&](V& out) { return target(out); }, plays);
        if (s != Step::ok)
            return s;
        end.final = !plays;
        if (!end.final)
            return Step::ok;
        V goal;
        bool reached = false;
        s = target(goal);
        if (s == Step::ok)
            s = bv::simulated_reached(a_, balance, goal, reached);
        double final_balance = 0.0;
        if (s == Step::ok && balances_)
            s = Keys::as_double(balance, final_balance);
        if (s == Step::ok)
            Figures::end_sums(reached ? goal_reached : goal_missed, final_balance, end.sums);
        return s;
    }

    BV_RULE Step next(const Key& k, Key* hit, Key* miss)
    {
        Level& lv = levels_[k.level - 1];
        V balance;
        Step s = bv::pay_stake(a_, Keys::balance(k), lv.stake, balance);
        if (s != Step::ok)
            return s;
        if (hit) {
            if (!lv.payout_known) {
                if ((s = bv::hit_payout(a_, lv.stake, lv.payout)) != Step::ok)
                    return s;
                lv.payout_known = true;
            }
            V won = bv::copy_of(balance);
            V high = bv::copy_of(Keys::reference(k));
            std::int32_t level = k.level;
            if ((s = bv::simulated_hit(a_, won, lv.payout, high, level, std::int32_t{1})) != Step::ok)
                return s;
            *hit = Keys::make(std::move(won), std::move(high), level);
        }
        if (miss)
            *miss = Keys::make(std::move(balance), bv::copy_of(Keys::reference(k)), k.level + 1);
        return Step::ok;
    }

    Step hash(const Key& k, std::uint64_t& out) const noexcept { return Keys::hash(k, out); }

    Step same(const Key& a, const Key& b, bool& out) const noexcept { return Keys::same(a, b, out); }

private:
    // The table grows as far as the walk climbs, and a payout is computed at its level's first
    // hit: on the machine a bail starts the whole walk again on the objects, and a level that is
    // only ever missed need not cause one.
    struct Level {
        V stake;
        V lowest;  // the floor plus the stake: the least balance that plays the spin
        V payout;  // computed at the level's first hit
        bool payout_known = false;
    };

    Step level(std::int32_t number, const Level*& out)
    {
        while (levels_.size() < static_cast<std::size_t>(number)) {
            Level lv;
            Step s = bv::aggressive_stake(a_, amounts_[0], static_cast<std::int64_t>(levels_.size()) + 1, lv.stake);
            if (s == Step::ok)
                s = bv::simulated_lowest(a_, floor_, lv.stake, lv.lowest);
            if (s != Step::ok)
                return s;
            levels_.push_back(std::move(lv));
        }
        out = &levels_[number - 1];
        return Step::ok;
    }

    // Both halves of the loop test and the final test read it.
    Step target(V& out)
    {
        if (!target_known_) {
            Step s = bv::simulated_target(a_, start_, target_);
            if (s != Step::ok)
                return s;
            target_known_ = true;
        }
        out = bv::copy_of(target_);
        return Step::ok;
    }

    const A a_;
    const V (&amounts_)[4];
    const bool balances_;  // the expectations of the final balance are wanted
    bv::SimulatedStart<A> start_;
    V floor_, target_;
    bool target_known_ = false;
    std::vector<Level> levels_;
};

}  // namespace

Step solve_native(const Amount amounts[4], PyObject* round, double hit_probability, NativeBuffers& buffers,
                  Context& context, Solved<SimulatedFigures<true>>& out) noexcept
{
    const Amount given[4] = {amounts[0], amounts[1], amounts[2], amounts[3]};
    // Without the interpreter's lock, which the arithmetic takes back where it must call it.
    SimulatedSpace<MachineArithmetic> space({round, context.lock_slot()}, given, true);
    Context::Unlocked unlocked(context);
    return solve_chain(space, buffers, hit_probability, context, out);
}

Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                   bool balances, Context& context, Solved<SimulatedFigures<true>>& out) noexcept
{
    const Ref objects[4] = {Ref::borrow(amounts[0]), Ref::borrow(amounts[1]), Ref::borrow(amounts[2]),
                            Ref::borrow(amounts[3])};
    SimulatedSpace<ObjectArithmetic> space({round}, objects, balances);
    return solve_chain(space, state_limit, hit_probability, context, out);
}

}  // namespace odds
