// The run's chain on the Python objects themselves, with their own operators and the built-in
// round: the generic path, for every real number type and for ints that no double holds. It
// computes what the simulator's Python code computes, operation for operation, and only where
// a run computes it, so that it raises where a run would: the target once the floor test has
// passed or the run has ended, a level's payout on a hit, a final balance as a float only for
// the expectations that need it.
#include "odds/object_space.hpp"

namespace odds {
namespace {

using bv::Ref;

class ObjectSpace {
public:
    using Key = ObjectKey;
    static constexpr std::size_t sums = simulated_sums;
    static constexpr bool returns = false;
    static constexpr bool keeps_finals = true;
    static constexpr std::size_t slots_per_state = 2;

    static constexpr auto signals = &Interrupts::objects;

    ObjectSpace(PyObject* const amounts[4], PyObject* round, bool balances) noexcept
        : round2(round), base_unit_(amounts[0]), initial_balance_arg_(amounts[1]),
          goal_arg_(amounts[2]), max_loss_arg_(amounts[3]), balances_(balances)
    {
    }

    bool init() noexcept
    {
        two_ = Ref::steal(PyLong_FromLong(2));
        ten_ = Ref::steal(PyLong_FromLong(10));
        twelve_ = Ref::steal(PyLong_FromLong(12));
        thirty_ = Ref::steal(PyLong_FromLong(30));
        return two_ && ten_ && twelve_ && thirty_;
    }

    Step start(Key& k)
    {
        Ref initial = round2(initial_balance_arg_);
        Ref balance = initial ? round2(initial.get()) : Ref();
        Ref max_loss = balance ? round2(max_loss_arg_) : Ref();
        Ref goal = max_loss ? round2(goal_arg_) : Ref();
        if (!goal)
            return Step::error;
        floor_ = Ref::steal(PyNumber_Subtract(initial.get(), max_loss.get()));
        if (!floor_)
            return Step::error;
        initial_ = initial.copy();
        goal_ = std::move(goal);
        k.balance = std::move(balance);
        k.reference = std::move(initial);
        k.level = 1;
        return Step::ok;
    }

    Step ending(const Key& k, Ending& end)
    {
        const Level* lv;
        if (!level(k.level, lv))
            return Step::error;
        int plays = PyObject_RichCompareBool(k.balance.get(), lv->lowest.get(), Py_GE);
        // Both halves of the loop test and the final test read the target.
        if (plays >= 0 && !target_) {
            target_ = Ref::steal(PyNumber_Add(initial_.get(), goal_.get()));
            if (!target_)
                return Step::error;
        }
        if (plays > 0)
            plays = PyObject_RichCompareBool(k.balance.get(), target_.get(), Py_LT);
        if (plays < 0)
            return Step::error;
        end.final = !plays;
        if (end.final) {
            int reached = PyObject_RichCompareBool(k.balance.get(), target_.get(), Py_GE);
            if (reached < 0)
                return Step::error;
            double balance = 0.0;
            if (balances_) {
                // As the interpreter computes probability * balance: an int beyond the floats
                // raises OverflowError.
                balance = PyFloat_AsDouble(k.balance.get());
                if (balance == -1.0 && PyErr_Occurred())
                    return Step::error;
            }
            simulated_end(end, reached, balance);
        }
        return Step::ok;
    }

    Step next(const Key& k, Key* hit, Key* miss)
    {
        Level& lv = levels_[k.level - 1];
        Ref paid = Ref::steal(PyNumber_Subtract(k.balance.get(), lv.stake.get()));
        Ref balance = paid ? round2(paid.get()) : Ref();
        if (!balance)
            return Step::error;
        if (hit) {
            if (!lv.payout) {
                // round(12 * stake / 10, 2)
                Ref twelve = Ref::steal(PyNumber_Multiply(twelve_.get(), lv.stake.get()));
                Ref tenth = twelve ? Ref::steal(PyNumber_TrueDivide(twelve.get(), ten_.get())) : Ref();
                lv.payout = tenth ? round2(tenth.get()) : Ref();
                if (!lv.payout)
                    return Step::error;
            }
            Ref won = Ref::steal(PyNumber_Add(balance.get(), lv.payout.get()));
            if (!won)
                return Step::error;
            int higher = PyObject_RichCompareBool(won.get(), k.reference.get(), Py_GT);
            if (higher < 0)
                return Step::error;
            hit->reference = higher ? won.copy() : k.reference.copy();
            hit->level = higher ? 1 : k.level;
            hit->balance = std::move(won);
        }
        if (miss) {
            miss->balance = std::move(balance);
            miss->reference = k.reference.copy();
            miss->level = k.level + 1;
        }
        return Step::ok;
    }

    Step hash(const Key& k, std::uint64_t& out) const noexcept { return object_key_hash(k, out); }

    Step same(const Key& a, const Key& b, bool& out) const noexcept { return object_keys_same(a, b, out); }

private:
    struct Level {
        Ref stake;
        Ref lowest;  // the floor plus the stake
        Ref payout;  // computed at the level's first hit
    };

    // find_bet_amount at multiplier 3 in mode "Agressive", written as its Python reads.
    bool level(std::int32_t number, const Level*& out)
    {
        while (levels_.size() < static_cast<std::size_t>(number)) {
            const std::size_t k = levels_.size() + 1;
            Ref raw;
            if (k == 1) {
                raw = Ref::steal(PyNumber_Multiply(ten_.get(), base_unit_));
            } else {
                Ref scaled = Ref::steal(PyNumber_Multiply(thirty_.get(), base_unit_));
                Ref exponent = scaled ? Ref::steal(PyLong_FromSize_t(k - 2)) : Ref();
                Ref power = exponent ? Ref::steal(PyNumber_Power(two_.get(), exponent.get(), Py_None)) : Ref();
                if (power)
                    raw = Ref::steal(PyNumber_Multiply(scaled.get(), power.get()));
            }
            Level lv;
            lv.stake = raw ? round2(raw.get()) : Ref();
            lv.lowest = lv.stake ? Ref::steal(PyNumber_Add(floor_.get(), lv.stake.get())) : Ref();
            if (!lv.lowest)
                return false;
            levels_.push_back(std::move(lv));
        }
        out = &levels_[number - 1];
        return true;
    }

    Round2 round2;
    PyObject* base_unit_;
    PyObject* initial_balance_arg_;
    PyObject* goal_arg_;
    PyObject* max_loss_arg_;
    const bool balances_;  // the expectations of the final balance are wanted
    Ref two_, ten_, twelve_, thirty_;
    Ref initial_, goal_;   // rounded
    Ref floor_;
    Ref target_;           // computed at the first test that reads it
    std::vector<Level> levels_;
};

}  // namespace

Step solve_objects(PyObject* const amounts[4], PyObject* round, double hit_probability,
                   std::size_t state_limit, bool balances, Interrupts& interrupts, Outcome& out) noexcept
{
    ObjectSpace space(amounts, round, balances);
    if (!space.init())
        return Step::error;
    return solve_chain(space, state_limit, hit_probability, interrupts, out);
}

}  // namespace odds
