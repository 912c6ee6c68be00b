// Belvane_Simulator: one simulated run on the host's wheel, staked by the aggressive
// progression with multiplier 3, until the goal is reached or the next stake would go below
// the loss limit.
#include "strategy/host.hpp"
#include "strategy/pyutil.hpp"
#include "strategy/simulation/bet_sizing.hpp"
#include "strategy/simulation/estimators.hpp"

#include <utility>

namespace belvane {
namespace {

constexpr std::int64_t progression = 3;
// The numbers that stand for the 10 covered streets.
constexpr std::int64_t first_hit = 4;
constexpr std::int64_t last_hit = 33;

struct Run {
    explicit Run(SharedRuns& runs, PyObject* base_unit_arg) noexcept
        : shared(runs), base_unit(base_unit_arg), base(Num::of(base_unit_arg))
    {
    }
    SharedRuns& shared;
    PyObject* base_unit;  // the caller's own object, handed to a replaced find_bet_amount
    Num base;
    Num initial_balance;
    Num goal;
    Num max_loss;
    Num balance;
    Num initial_balance_1;
    Num Level;
    // With native amounts initial_balance - max_loss and initial_balance + goal are the same
    // at every test, so they are computed once and kept: in `shared` when the run's start came
    // from there, in the run otherwise. Other amounts are computed at every test.
    bool fixed_bounds = false;
    Num* kept_floor = &own_floor;
    Num* kept_target = &own_target;
    Num own_floor;
    Num own_target;
};

bool round_is_builtin(Mod& m) noexcept
{
    PyObject* round = m.peek(G::round);
    if (!round) {
        // The rounding itself raises the same NameError.
        PyErr_Clear();
        return false;
    }
    return round == m.state().builtin_round.get();
}

// round(initial_balance, 2) twice, then round(max_loss, 2) and round(goal, 2). With the
// built-in round and native amounts these run no Python code, so a first check that round is
// the built-in holds for all four, and the values are those of the previous runs.
int start_run(Mod& m, Run& r, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) noexcept
{
    SharedRuns& shared = r.shared;
    bool builtin = round_is_builtin(m);
    if (builtin && shared.start_kept) {
        r.initial_balance = shared.initial_balance.copy();
        r.initial_balance_1 = shared.initial_balance.copy();
        r.balance = shared.initial_balance.copy();
        r.max_loss = shared.max_loss.copy();
        r.goal = shared.goal.copy();
        r.fixed_bounds = true;
        r.kept_floor = &shared.floor;
        r.kept_target = &shared.target;
        return 0;
    }
    Num given_balance = Num::of(initial_balance);
    Num given_loss = Num::of(max_loss);
    Num given_goal = Num::of(goal);
    r.initial_balance = round2(m, given_balance);
    if (!r.initial_balance.ok())
        return -1;
    r.initial_balance_1 = r.initial_balance.copy();
    r.balance = round2(m, r.initial_balance);
    if (!r.balance.ok())
        return -1;
    r.max_loss = round2(m, given_loss);
    if (!r.max_loss.ok())
        return -1;
    r.goal = round2(m, given_goal);
    if (!r.goal.ok())
        return -1;
    r.fixed_bounds = r.initial_balance.native() && r.max_loss.native() && r.goal.native();
    if (builtin && given_balance.native() && given_loss.native() && given_goal.native()) {
        shared.initial_balance = r.initial_balance.copy();
        shared.max_loss = r.max_loss.copy();
        shared.goal = r.goal.copy();
        shared.floor = Num();
        shared.target = Num();
        shared.start_kept = true;
        r.kept_floor = &shared.floor;
        r.kept_target = &shared.target;
    }
    return 0;
}

// One of the run's bounds: the kept value, or computed now.
const Num* bound(Num (*op)(const Num&, const Num&), const Num& a, const Num& b, const Run& r, Num* kept,
                 Num& now) noexcept
{
    if (r.fixed_bounds && kept->ok())
        return kept;
    now = op(a, b);
    if (!now.ok())
        return nullptr;
    if (!r.fixed_bounds)
        return &now;
    *kept = std::move(now);
    return kept;
}

const Num* floor_of(const Run& r, Num& now) noexcept
{
    return bound(sub, r.initial_balance, r.max_loss, r, r.kept_floor, now);
}

const Num* target_of(const Run& r, Num& now) noexcept
{
    return bound(add, r.initial_balance, r.goal, r, r.kept_target, now);
}

Num own_stake(Mod& m, const Run& r) noexcept
{
    return find_bet_amount_impl(m, r.Level, Num::integer(progression), r.base, m.str(S::Agressive), r.balance,
                                r.initial_balance_1);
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
    return Num::take(call(fn_ref.get(), level.get(), prog.get(), r.base_unit, m.str(S::Agressive),
                          balance.get(), highest.get()));
}

// The shared entry of the current level, while the own bet sizing would compute its stake
// from native amounts with the built-in round: "Agressive" reads neither balance, so the
// stake then depends on the level and the base unit alone.
SharedRuns::Level* level_entry(Mod& m, const Run& r) noexcept
{
    if (!r.base.native() || !r.Level.is_int())
        return nullptr;
    std::int64_t level = r.Level.int_value();
    if (level < 1 || level >= SharedRuns::levels || !round_is_builtin(m))
        return nullptr;
    return &r.shared.by_level[level];
}

// find_bet_amount(Level, 3, base_unit, "Agressive", balance, initial_balance_1), looked up
// now. `used` tells which shared entry gave the stake, if one did.
Num stake(Mod& m, const Run& r, SharedRuns::Level** used = nullptr) noexcept
{
    PyObject* fn = m.peek(G::find_bet_amount);
    if (!fn)
        return Num();
    if (!m.is_own(fn, own_entry(find_bet_amount)))
        return replaced_stake(m, r, fn);
    SharedRuns::Level* entry = level_entry(m, r);
    if (!entry)
        return own_stake(m, r);
    if (!entry->stake.ok()) {
        Num computed = own_stake(m, r);
        if (!computed.native())
            return computed;
        entry->stake = std::move(computed);
    }
    if (used)
        *used = entry;
    return entry->stake.copy();
}

// round(12 * find_bet_amount(...) / 10, 2): twelve times the stake on the winning street.
Num hit_payout(Mod& m, const Run& r) noexcept
{
    SharedRuns::Level* entry = nullptr;
    Num S = stake(m, r, &entry);
    if (!entry || !round_is_builtin(m))
        return round2(m, truediv(mul(Num::integer(12), S), Num::integer(10)));
    if (!entry->payout.ok()) {
        Num computed = round2(m, truediv(mul(Num::integer(12), S), Num::integer(10)));
        if (!computed.native())
            return computed;
        entry->payout = std::move(computed);
    }
    return entry->payout.copy();
}

// The loop test: the next stake fits above the floor, then the target is not yet reached.
int keeps_playing(Mod& m, const Run& r) noexcept
{
    Num now;
    const Num* floor = floor_of(r, now);
    if (!floor)
        return -1;
    int fits = compare(r.balance, add(*floor, stake(m, r)), Py_GE);
    if (fits <= 0)
        return fits;
    const Num* target = target_of(r, now);
    return target ? compare(r.balance, *target, Py_LT) : -1;
}

// 4 <= result <= 33, chained as the interpreter chains it.
int is_hit(PyObject* result) noexcept
{
    Num number = Num::of(result);
    int low = compare(Num::integer(first_hit), number, Py_LE);
    if (low <= 0)
        return low;
    return compare(number, Num::integer(last_hit), Py_LE);
}

// One spin: draw, pay the stake, collect twelve tenths of it on a hit; a new highest balance
// starts the progression again, a miss climbs it.
int play_spin(Mod& m, Run& r) noexcept
{
    Ref result = host::spin_wheel(m);
    if (!result)
        return -1;
    Num bet_amount = stake(m, r);
    r.balance = round2(m, sub(r.balance, bet_amount));
    if (!r.balance.ok())
        return -1;
    int hit = is_hit(result.get());
    if (hit < 0)
        return -1;
    if (!hit) {
        r.Level = add(r.Level, Num::integer(1));
        return r.Level.ok() ? 0 : -1;
    }
    r.balance = add(r.balance, hit_payout(m, r));
    if (!r.balance.ok())
        return -1;
    int higher = compare(r.balance, r.initial_balance_1, Py_GT);
    if (higher > 0) {
        r.Level = Num::integer(1);
        r.initial_balance_1 = r.balance.copy();
    }
    return higher < 0 ? -1 : 0;
}

void refuse_base_unit(PyObject* base_unit) noexcept
{
    PyErr_Format(PyExc_ValueError,
                 "Belvane_Simulator: base_unit must be greater than 0, got %R (a stake of 0 or less "
                 "never ends the run)",
                 base_unit);
}

}  // namespace

int simulate_run(Mod& m, SharedRuns& shared, PyObject* base_unit, PyObject* initial_balance,
                 PyObject* goal, PyObject* max_loss) noexcept
{
    Run r(shared, base_unit);
    int positive = compare(r.base, Num::integer(0), Py_GT);
    if (positive <= 0) {
        if (positive == 0)
            refuse_base_unit(base_unit);
        return -1;
    }
    if (start_run(m, r, initial_balance, goal, max_loss) < 0)
        return -1;
    r.Level = Num::integer(1);
    for (;;) {
        int playing = keeps_playing(m, r);
        if (playing < 0)
            return -1;
        if (!playing)
            break;
        if (play_spin(m, r) < 0)
            return -1;
    }
    Num now;
    const Num* target = target_of(r, now);
    return target ? compare(r.balance, *target, Py_GE) : -1;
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
    SharedRuns shared;
    int reached = simulate_run(m, shared, a[0], a[1], a[2], a[3]);
    if (reached < 0)
        return nullptr;
    return Ref::borrow(m.str(reached ? S::yes : S::no)).release();
}

}  // namespace belvane
