// The live run's chain on the Python objects themselves, with their own operators, the built-in
// round and math.prod: the generic path, for every real number type and for ints that no double
// holds. It computes what the live run computes, operation for operation, and only where a run
// computes it, so that it raises where a run would: the stake of a level at the loss that
// reaches it (an IndexError past the progression's end), a payout at the level's first win, the
// floor and the table test only once a stop test gets to them.
#include "odds/live_chain.hpp"
#include "odds/live_ladder.hpp"
#include "odds/object_space.hpp"

namespace odds {
namespace {

using bv::Ref;

class LiveObjectSpace {
public:
    using Key = ObjectKey;
    static constexpr std::size_t sums = live_sums;
    static constexpr bool returns = true;
    static constexpr std::size_t outcomes = live_outcomes;
    static constexpr bool keeps_finals = false;
    static constexpr std::size_t slots_per_state = 4;
    static constexpr auto signals = &Interrupts::objects;

    LiveObjectSpace(const LiveSetting& setting, PyObject* round, PyObject* prod, bool balances) noexcept
        : s_(setting), round2(round), ladder_(setting.base_unit, round, prod), balances_(balances)
    {
    }

    [[nodiscard]] Step init() noexcept
    {
        ten_ = Ref::steal(PyLong_FromLong(10));
        twelve_ = Ref::steal(PyLong_FromLong(12));
        if (!ten_ || !twelve_)
            return Step::error;
        return ladder_.init(s_.progression);
    }

    Step start(Key& k)
    {
        Ref balance = round2(s_.initial_balance);
        if (!balance)
            return Step::error;
        target_ = Ref::steal(PyNumber_Add(s_.initial_balance, s_.goal));
        if (!target_)
            return Step::error;
        k.reference = balance.copy();
        k.balance = std::move(balance);
        k.level = -1;
        return Step::ok;
    }

    // The stop test, its three conditions in their order, and the report's outcome where it
    // fails.
    Step ending(const Key& k, Ending& end)
    {
        Level* lv = nullptr;
        if (!level(k.level, lv))
            return Step::error;
        PyObject* balance = k.balance.get();
        int plays = PyObject_RichCompareBool(balance, target_.get(), Py_LT);
        if (plays > 0) {
            Ref after = Ref::steal(PyNumber_Subtract(balance, lv->stake.get()));
            plays = after && floor() ? PyObject_RichCompareBool(after.get(), floor_.get(), Py_GE) : -1;
        }
        if (plays > 0)
            plays = table_test(*lv, Py_LE, lv->fits_table);
        if (plays < 0)
            return Step::error;
        end.final = !plays;
        if (!end.final)
            return Step::ok;

        LiveSum outcome = live_tied;
        int won = PyObject_RichCompareBool(balance, target_.get(), Py_GE);
        if (won < 0)
            return Step::error;
        if (won) {
            outcome = live_won;
        } else {
            Ref line = floor() ? Ref::steal(PyNumber_Add(floor_.get(), lv->stake.get())) : Ref();
            int lost = line ? PyObject_RichCompareBool(balance, line.get(), Py_LT) : -1;
            if (lost > 0) {
                // The run's `!=`, which asks the objects even when they are one.
                Ref unequal = Ref::steal(PyObject_RichCompare(balance, s_.initial_balance, Py_NE));
                lost = unequal ? PyObject_IsTrue(unequal.get()) : -1;
            }
            int over = lost == 0 ? table_test(*lv, Py_GT, lv->over_table) : 0;
            if (lost < 0 || over < 0)
                return Step::error;
            outcome = lost ? live_lost : over ? live_table_limit : live_tied;
        }
        double final_balance = 0.0;
        if (balances_) {
            // As the interpreter computes probability * balance: an int beyond the floats raises
            // OverflowError.
            final_balance = PyFloat_AsDouble(balance);
            if (final_balance == -1.0 && PyErr_Occurred())
                return Step::error;
        }
        live_end(end, outcome, final_balance);
        return Step::ok;
    }

    Step next(const Key& k, Key* hit, Key* miss)
    {
        Level& lv = levels_[static_cast<std::size_t>(k.level + 1)];
        Ref paid = Ref::steal(PyNumber_Subtract(k.balance.get(), lv.stake.get()));
        Ref balance = paid ? round2(paid.get()) : Ref();
        if (!balance)
            return Step::error;
        if (hit) {
            if (!lv.payout) {
                // 12 * (bet_amount / 10)
                Ref tenth = Ref::steal(PyNumber_TrueDivide(lv.stake.get(), ten_.get()));
                lv.payout = tenth ? Ref::steal(PyNumber_Multiply(twelve_.get(), tenth.get())) : Ref();
                if (!lv.payout)
                    return Step::error;
            }
            Ref sum = Ref::steal(PyNumber_Add(balance.get(), lv.payout.get()));
            Ref won = sum ? round2(sum.get()) : Ref();
            Ref reference = won ? round2(k.reference.get()) : Ref();
            int reset = reference ? PyObject_RichCompareBool(won.get(), reference.get(), Py_GE) : -1;
            if (reset < 0)
                return Step::error;
            if (reset) {
                hit->reference = round2(won.get());
                if (!hit->reference)
                    return Step::error;
                hit->level = -1;
            } else {
                hit->reference = k.reference.copy();
                hit->level = k.level;
            }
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

    bool pivot(const Key& k) const noexcept { return k.level == -1; }

private:
    struct Level {
        Ref stake;   // bet_amount at this level
        Ref payout;  // 12 * (stake / 10), at the level's first win
        Ref street;  // round(stake / 10, 2), at the first table test
        int fits_table = -1, over_table = -1;  // the table tests' truths once asked
    };

    // initial_balance - max_loss, computed where the run first computes it.
    bool floor() noexcept
    {
        if (!floor_)
            floor_ = Ref::steal(PyNumber_Subtract(s_.initial_balance, s_.max_loss));
        return static_cast<bool>(floor_);
    }

    // round(stake / 10, 2) <op> table_limit: its truth, or -1.
    int table_test(Level& lv, int op, int& known) noexcept
    {
        if (known >= 0)
            return known;
        if (!lv.street) {
            Ref tenth = Ref::steal(PyNumber_TrueDivide(lv.stake.get(), ten_.get()));
            lv.street = tenth ? round2(tenth.get()) : Ref();
            if (!lv.street)
                return -1;
        }
        known = PyObject_RichCompareBool(lv.street.get(), s_.table_limit, op);
        return known;
    }

    // The stake of a level, computed where the run first computes it.
    bool level(std::int32_t counter, Level*& out)
    {
        const auto wanted = static_cast<std::size_t>(counter + 1);
        while (levels_.size() <= wanted) {
            Level lv;
            lv.stake = ladder_.stake(levels_.size());
            if (!lv.stake)
                return false;
            levels_.push_back(std::move(lv));
        }
        out = &levels_[wanted];
        return true;
    }

    const LiveSetting& s_;
    Round2 round2;
    LiveObjectLadder ladder_;
    const bool balances_;  // the expectation of the final balance is wanted
    Ref ten_, twelve_;
    Ref target_;  // initial_balance + goal
    Ref floor_;   // initial_balance - max_loss, once a test reads it
    std::vector<Level> levels_;  // by counter + 1
};

}  // namespace

Step solve_live_objects(const LiveSetting& setting, PyObject* round, PyObject* prod, double hit_probability,
                        std::size_t state_limit, bool balances, Interrupts& interrupts, LiveOutcome& out) noexcept
{
    LiveObjectSpace space(setting, round, prod, balances);
    if (Step s = space.init(); s != Step::ok)
        return s;
    return solve_chain(space, state_limit, hit_probability, interrupts, out);
}

}  // namespace odds
