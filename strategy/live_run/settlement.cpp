// The run's bookkeeping of the table and the money: the history tally and the street
// promotion that decide which streets to bet on, the win test of each spin, and the
// progression that the stake follows after a loss until the balance is back at its best.
#include "strategy/host.hpp"
#include "strategy/live_run/run_state.hpp"
#include "strategy/pyutil.hpp"
#include "strategy/streets.hpp"

namespace belvane::live {
namespace {

// (result - 1) // 3 + 1, with the interpreter's operators: the host's number may be any int.
Ref street_of(PyObject* result) noexcept
{
    Ref one = Ref::steal(PyLong_FromLong(1));
    Ref three = Ref::steal(PyLong_FromLong(3));
    if (!one || !three)
        return {};
    Ref below = Ref::steal(PyNumber_Subtract(result, one.get()));
    Ref row = Ref::steal(below ? PyNumber_FloorDivide(below.get(), three.get()) : nullptr);
    return Ref::steal(row ? PyNumber_Add(row.get(), one.get()) : nullptr);
}

// math.prod of prog[counter], prog[counter - 1], ..., prog[0], in that order.
Num level_multiplier(RunState& st) noexcept
{
    Ref entries = Ref::steal(PyList_New(0));
    if (!entries)
        return Num();
    for (std::int64_t level = st.counter; level >= 0; --level) {
        Ref index = Ref::steal(PyLong_FromLongLong(level));
        Ref entry = Ref::steal(index ? PyObject_GetItem(st.prog.get(), index.get()) : nullptr);
        if (!entry || PyList_Append(entries.get(), entry.get()) < 0)
            return Num();
    }
    Ref math = st.m.global(G::math);
    if (!math)
        return Num();
    return Num::take(call_method(math.get(), st.m.str(S::prod), entries.get()));
}

}  // namespace

int is_not_zero(PyObject* result) noexcept
{
    Ref zero = Ref::steal(PyLong_FromLong(0));
    return zero ? compare(result, zero.get(), Py_NE) : -1;
}

int choose_streets(RunState& st) noexcept
{
    Ref streets = choose_top_streets(st.m, st.winning_streets_counter.get());
    if (!streets)
        return -1;
    st.winning_streets = std::move(streets);
    Ref numbers = flat_numbers_of(st.m, st.winning_streets.get());
    if (!numbers)
        return -1;
    st.winning_numbers = std::move(numbers);
    return 0;
}

int history_tally(RunState& st) noexcept
{
    Ref one = Ref::steal(PyLong_FromLong(1));
    if (!one)
        return -1;
    for (long k = 1; k <= 13; ++k) {
        Ref position = Ref::steal(PyLong_FromLong(k));
        if (!position)
            return -1;
        st.result = host::result_check(st.m, st.casino, st.table, position.get());
        if (!st.result)
            return -1;
        int counted = is_not_zero(st.result.get());
        if (counted < 0)
            return -1;
        if (!counted)
            continue;
        // A number off the wheel has no street key: KeyError, as the count would give.
        Ref street = street_of(st.result.get());
        Ref count = Ref::steal(street ? PyObject_GetItem(st.winning_streets_counter.get(), street.get()) : nullptr);
        Ref raised = Ref::steal(count ? PyNumber_InPlaceAdd(count.get(), one.get()) : nullptr);
        if (!raised || PyObject_SetItem(st.winning_streets_counter.get(), street.get(), raised.get()) < 0)
            return -1;
    }
    return choose_streets(st);
}

int promote_street(RunState& st) noexcept
{
    Ref max = st.m.global(G::max);
    if (!max)
        return -1;
    Ref counts = call_method(st.winning_streets_counter.get(), st.m.str(S::values));
    Ref highest = counts ? call(max.get(), counts.get()) : Ref();
    Ref one = Ref::steal(PyLong_FromLong(1));
    if (!highest || !one)
        return -1;
    Ref above_all = Ref::steal(PyNumber_Add(highest.get(), one.get()));
    if (!above_all)
        return -1;
    Ref street = street_of(st.result.get());
    return street ? PyObject_SetItem(st.winning_streets_counter.get(), street.get(), above_all.get()) : -1;
}

int settle_spin(RunState& st) noexcept
{
    int won = PySequence_Contains(st.winning_numbers.get(), st.result.get());
    if (won < 0)
        return -1;
    const ModuleArithmetic a{st.m};
    const Num base_unit = Num::of(st.base_unit);
    bv::Step s = bv::Step::ok;
    if (won) {
        Num payout;
        bool reset = false;
        s = bv::live_payout(a, st.bet_amount, payout);
        if (s == bv::Step::ok)
            s = bv::live_win(a, st.balance, payout, st.last_balance, reset);
        if (s == bv::Step::ok && reset) {
            st.counter = -1;
            s = bv::base_stake(a, base_unit, st.bet_amount);
        }
        return s == bv::Step::ok ? 0 : -1;
    }
    ++st.counter;
    s = bv::live_stake(
        a, base_unit, [&](Num& prog_product) { return ModuleArithmetic::of(level_multiplier(st), prog_product); },
        st.bet_amount);
    return s == bv::Step::ok ? 0 : -1;
}

}  // namespace belvane::live
