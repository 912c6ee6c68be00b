// Belvane_Simulator: one simulated run on the host's wheel, staked by the aggressive
// progression with multiplier 3, until the goal is reached or the next stake would go below
// the loss limit. This is the generic run, on the interpreter's numbers with every global
// looked up at its use; machine_run.cpp runs the same steps on machine amounts where they
// give the same values, calls and errors.
#include "strategy/host.hpp"
#include "strategy/pyutil.hpp"
#include "strategy/simulation/bet_sizing.hpp"
#include "strategy/simulation/estimators.hpp"

#include <utility>

namespace belvane {
namespace {

constexpr std::int64_t progression = 3;

int start_run(Mod& m, Run& r, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) noexcept
{
    if (bv::simulated_start(ModuleArithmetic{m}, Num::of(initial_balance), Num::of(goal), Num::of(max_loss), r.start)
        != bv::Step::ok)
        return -1;
    r.initial_balance_1 = r.start.initial_balance.copy();
    r.balance = r.start.balance.copy();
    r.Level = Num::integer(1);
    return 0;
}

// A replaced find_bet_amount gets the amounts boxed, as a Python caller would pass them.
Num replaced_stake(Mod& m, const Run& r, PyObject* fn) noexcept
{
    Ref fn_ref = Ref::borrow(fn);  // the call may replace the global and drop its last reference
    Ref level = r.Level.box();
    Ref prog = Num::integer(progression).box();
    Ref balance = r.balance.box();
    Ref highest = r.initial_balance_1.box();
    if (!level || !prog || !balance || !highest)
        return Num();
    return Num::take(
        call(fn_ref.get(), level.get(), prog.get(), r.base_unit, m.str(S::Agressive), balance.get(), highest.get()));
}

// find_bet_amount(Level, 3, base_unit, "Agressive", balance, initial_balance_1), looked up now.
Num stake(Mod& m, const Run& r) noexcept
{
    PyObject* fn = m.peek(G::find_bet_amount);
    if (!fn)
        return Num();
    if (!m.is_own(fn, bv::fastcall_entry(find_bet_amount)))
        return replaced_stake(m, r, fn);
    return find_bet_amount_impl(m, r.Level, Num::integer(progression), r.base, m.str(S::Agressive), r.balance,
                                r.initial_balance_1);
}

// The loop test, find_bet_amount called for its first half.
int keeps_playing(Mod& m, const Run& r) noexcept
{
    const ModuleArithmetic a{m};
    bool plays = false;
    bv::Step s = bv::simulated_plays(
        a, r.balance,
        [&](Num& out) {
            Num floor;
            bv::Step f = bv::simulated_floor(a, r.start, floor);
            return f == bv::Step::ok ? bv::simulated_lowest(a, floor, stake(m, r), out) : f;
        },
        [&](Num& out) { return bv::simulated_target(a, r.start, out); }, plays);
    return s == bv::Step::ok ? plays : -1;
}

// bet_amount = find_bet_amount(...); balance = round(balance - bet_amount, 2)
int pay_stake(Mod& m, Run& r) noexcept
{
    Num bet_amount = stake(m, r);
    return bv::pay_stake(ModuleArithmetic{m}, r.balance, bet_amount, r.balance) == bv::Step::ok ? 0 : -1;
}

// A hit collects the payout of find_bet_amount(...), called once more, and a new highest
// balance starts the progression again; a miss climbs it.
int settle(Mod& m, Run& r, int hit) noexcept
{
    if (!hit) {
        r.Level = add(r.Level, Num::integer(1));
        return r.Level.ok() ? 0 : -1;
    }
    const ModuleArithmetic a{m};
    Num payout;
    bv::Step s = bv::hit_payout(a, stake(m, r), payout);
    if (s == bv::Step::ok)
        s = bv::simulated_hit(a, r.balance, payout, r.initial_balance_1, r.Level, Num::integer(1));
    return s == bv::Step::ok ? 0 : -1;
}

// After the loop: 1 where the run reached its target, 0 where not, -1 with an exception.
int reached(Mod& m, const Run& r) noexcept
{
    const ModuleArithmetic a{m};
    Num target;
    bool out = false;
    bv::Step s = bv::simulated_target(a, r.start, target);
    if (s == bv::Step::ok)
        s = bv::simulated_reached(a, r.balance, target, out);
    return s == bv::Step::ok ? out : -1;
}

void refuse_base_unit(PyObject* base_unit) noexcept
{
    PyErr_Format(PyExc_ValueError,
                 "Belvane_Simulator: base_unit must be greater than 0, got %R (a stake of 0 or less "
                 "never ends the run)",
                 base_unit);
}

}  // namespace

int is_hit(PyObject* result) noexcept
{
    Num number = Num::of(result);
    int low = compare(Num::integer(first_hit), number, Py_LE);
    if (low <= 0)
        return low;
    return compare(number, Num::integer(last_hit), Py_LE);
}

int play_on(Mod& m, Run& r, Interrupts& interrupts, Resume at, Ref result, int hit) noexcept
{
    for (;; at = Resume::loop_test) {
        if (at == Resume::loop_test) {
            if (interrupts.tick() < 0)
                return -1;
            int playing = keeps_playing(m, r);
            if (playing < 0)
                return -1;
            if (!playing)
                break;
            result = host::spin_wheel(m);
            if (!result)
                return -1;
        }
        if (at != Resume::settle) {
            if (pay_stake(m, r) < 0)
                return -1;
            hit = is_hit(result.get());
            if (hit < 0)
                return -1;
        }
        if (settle(m, r, hit) < 0)
            return -1;
    }
    return reached(m, r);
}

int simulate_run(Mod& m, Runs& runs, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                 PyObject* max_loss) noexcept
{
    if (machine_run_starts(m, runs, {base_unit, initial_balance, goal, max_loss}))
        return machine_run(m, runs, base_unit);
    Run r{.base_unit = base_unit, .base = Num::of(base_unit)};
    int positive = compare(r.base, Num::integer(0), Py_GT);
    if (positive <= 0) {
        if (positive == 0)
            refuse_base_unit(base_unit);
        return -1;
    }
    if (start_run(m, r, initial_balance, goal, max_loss) < 0)
        return -1;
    return play_on(m, r, runs.interrupts, Resume::loop_test, {}, 0);
}

PyObject* Belvane_Simulator(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "initial_balance", "goal", "max_loss", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Simulator", keywords);
    PyObject* buffer[4];
    PyObject* const* a = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!a)
        return nullptr;
    Mod m(module);
    Interrupts interrupts;
    Runs runs{interrupts};
    int reached = simulate_run(m, runs, a[0], a[1], a[2], a[3]);
    if (reached < 0)
        return nullptr;
    return Ref::borrow(m.str(reached ? S::yes : S::no)).release();
}

}  // namespace belvane
