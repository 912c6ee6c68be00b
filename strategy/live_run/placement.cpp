// Bet placement: the spin's stake put on the table through the host, a tenth on each chosen
// street, either by the host's chip combination for one street ("Old way") or by its plan of
// chips and doublings. Streets are clicked in ascending order, at a fixed pace.
#include "strategy/host.hpp"
#include "strategy/live_run/run_state.hpp"
#include "strategy/pyutil.hpp"

namespace belvane::live {
namespace {

const Num street_click_pause = Num::real(0.1);
const Num double_click_pause = Num::real(0.2);

// A new sorted copy each time: the run's own list keeps its ranking order.
Ref streets_in_order(RunState& st) noexcept
{
    Ref sorted = st.m.global(G::sorted);
    return sorted ? call(sorted.get(), st.winning_streets.get()) : Ref();
}

// for _ in range(count): `range` looked up now, so a count that is not an integer fails as
// the interpreter's range does.
template <class Body>
int repeat(Mod& m, PyObject* count, Body&& body) noexcept
{
    Ref range = m.global(G::range);
    Ref times = range ? call(range.get(), count) : Ref();
    Ref it = Ref::steal(times ? PyObject_GetIter(times.get()) : nullptr);
    if (!it)
        return -1;
    while (Ref index = Ref::steal(PyIter_Next(it.get())))
        if (body(index.get()) < 0)
            return -1;
    return PyErr_Occurred() ? -1 : 0;
}

// Every chosen street clicked `count` times with the selected chip, street by street.
int click_streets(RunState& st, PyObject* count) noexcept
{
    Ref streets = streets_in_order(st);
    Ref it = Ref::steal(streets ? PyObject_GetIter(streets.get()) : nullptr);
    if (!it)
        return -1;
    while (Ref street = Ref::steal(PyIter_Next(it.get()))) {
        int done = repeat(st.m, count, [&](PyObject*) noexcept {
            if (!host::click_on_triple(st.m, st.casino, st.table, street.get()))
                return -1;
            return pause(st.m, street_click_pause);
        });
        if (done < 0)
            return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

int select_chip(RunState& st, PyObject* chip, PyObject* balance) noexcept
{
    return host::click_at_base_unit(st.m, st.casino, st.table, st.currency, chip, balance, st.initial_balance,
                                    st.version)
        ? 0
        : -1;
}

int place_old_way(RunState& st, PyObject* balance) noexcept
{
    Num street;
    Ref street_stake =
        bv::live_street_stake(ModuleArithmetic{st.m}, st.bet_amount, street) == bv::Step::ok ? street.box() : Ref();
    if (!street_stake)
        return -1;
    Ref unit_counts_dict =
        host::find_best_combination(st.m, st.casino, st.table, st.currency, street_stake.get(), st.version);
    Ref pairs = unit_counts_dict ? call_method(unit_counts_dict.get(), st.m.str(S::items)) : Ref();
    Ref it = Ref::steal(pairs ? PyObject_GetIter(pairs.get()) : nullptr);
    if (!it)
        return -1;
    while (Ref pair = Ref::steal(PyIter_Next(it.get()))) {
        Ref chip_count[2];  // base_unit_1, count
        if (unpack(pair.get(), chip_count, 2) < 0 || select_chip(st, chip_count[0].get(), balance) < 0
            || click_streets(st, chip_count[1].get()) < 0)
            return -1;
    }
    return PyErr_Occurred() ? -1 : 0;
}

int follow_plan(RunState& st, PyObject* bets, PyObject* doubles, PyObject* balance) noexcept
{
    Ref len = st.m.global(G::len);
    Ref steps = len ? call(len.get(), bets) : Ref();
    if (!steps)
        return -1;
    Ref one = Ref::steal(PyLong_FromLong(1));
    if (!one)
        return -1;
    return repeat(st.m, steps.get(), [&](PyObject* i) noexcept {
        Ref chip = Ref::steal(PyObject_GetItem(bets, i));
        if (!chip)
            return -1;
        int chosen = is_not_zero(chip.get());
        if (chosen < 0 || (chosen && (select_chip(st, chip.get(), balance) < 0 || click_streets(st, one.get()) < 0)))
            return -1;
        // Doublings follow their step even when the step selected no chip.
        Ref doublings = Ref::steal(PyObject_GetItem(doubles, i));
        if (!doublings)
            return -1;
        int doubled = is_not_zero(doublings.get());
        if (doubled <= 0)
            return doubled;
        return repeat(st.m, doublings.get(), [&](PyObject*) noexcept {
            if (!host::click_at_double(st.m, st.casino, st.table, st.initial_balance, st.version))
                return -1;
            return pause(st.m, double_click_pause);
        });
    });
}

Ref ask_for_plan(RunState& st) noexcept
{
    Ref streets = Ref::steal(PyLong_FromLong(10));
    Ref stake = round2(st.m, st.bet_amount).box();
    if (!streets || !stake)
        return {};
    return host::optimize_bet_placement(st.m, st.casino, st.table, st.currency, streets.get(), stake.get(), st.version);
}

}  // namespace

int place_bets(RunState& st) noexcept
{
    Ref balance = st.balance.box();
    Ref plan = balance ? ask_for_plan(st) : Ref();
    if (!plan)
        return -1;
    int old_way = compare(plan.get(), st.m.str(S::Old_way), Py_EQ);
    if (old_way < 0)
        return -1;
    if (old_way)
        return place_old_way(st, balance.get());

    // The plan itself is asked for again; the first answer only told the two ways apart.
    plan = ask_for_plan(st);
    Ref bets_doubles[2];
    if (!plan || unpack(plan.get(), bets_doubles, 2) < 0)
        return -1;
    return follow_plan(st, bets_doubles[0].get(), bets_doubles[1].get(), balance.get());
}

}  // namespace belvane::live
