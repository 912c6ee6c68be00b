// The simulated run on machine amounts: the fast path of simulator.cpp's generic run.
//
// Why it is the same run: with amounts that are exact ints and floats, the module's own
// find_bet_amount and the built-in round run no Python code and compute what the arithmetic
// kernel computes (common/amount.hpp), the same values in every run; so the stake, payout and
// least playing balance of each level are computed once, and the globals only need to be
// looked at again when a dict watcher says that one has changed. The one call per spin that
// can run Python code, or release the interpreter to another thread, is the wheel; after it
// (and after a signal check, and a hit test on an object of another type) the globals are
// checked again. Wherever the machine cannot follow (a replaced find_bet_amount or round, a
// missing global, an int that no double holds, a level beyond the table or a stake the
// machine cannot compute), the run hands its state over to the generic run, at the step
// where it stands and before that step has changed anything.
#include "strategy/host.hpp"
#include "strategy/simulation/estimators.hpp"

namespace belvane {
namespace {

bool current(const MachineRuns& mr) noexcept { return mr.valid == globals_generation; }

// find_bet_amount is the module's own and round the built-in, as the globals stand now. A
// missing global is left to the generic run, which raises its NameError at its use.
bool revalidate(Mod& m, MachineRuns& mr) noexcept
{
    PyObject* fn = m.peek(G::find_bet_amount);
    PyObject* round = fn ? m.peek(G::round) : nullptr;
    if (!round) {
        PyErr_Clear();
        return false;
    }
    if (!m.is_own(fn, bv::fastcall_entry(find_bet_amount)) || round != m.state().builtin_round.get())
        return false;
    mr.valid = cacheable_generation();
    return true;
}

// find_bet_amount's "Agressive" stake at multiplier 3, with the payout and the least playing
// balance that go with it: false where the machine cannot compute them (the generic run then
// does, with the interpreter's own errors).
bool compute_level(Mod& m, MachineRuns& mr, int level, MachineLevel& out) noexcept
{
    const bv::MachineArithmetic a{m.state().builtin_round.get()};
    Amount stake, payout, lowest;
    bv::Step s = bv::aggressive_stake(a, mr.base_unit, level, stake);
    if (s == bv::Step::ok)
        s = bv::hit_payout(a, stake, payout);
    if (s == bv::Step::ok)
        s = bv::simulated_lowest(a, mr.floor, stake, lowest);
    if (s == bv::Step::error)
        PyErr_Clear();  // a failed built-in round (memory) fails again in the generic run
    if (s != bv::Step::ok)
        return false;
    out = {stake, payout, lowest};
    return true;
}

const MachineLevel* level_of(Mod& m, MachineRuns& mr, int level) noexcept
{
    if (level < mr.known_levels)
        return &mr.by_level[level];
    if (level >= MachineRuns::levels)
        return nullptr;
    // Levels are reached one after the other, so the table fills in order.
    if (!compute_level(m, mr, level, mr.by_level[level]))
        return nullptr;
    mr.known_levels = level + 1;
    return &mr.by_level[level];
}

// is_hit for an exact float or an exact int that a double holds, which compare with ints
// exactly; -1 for any other object.
int known_hit(PyObject* result) noexcept
{
    Amount n;
    if (!bv::as_amount(result, n))
        return -1;
    return n.v >= first_hit && n.v <= last_hit;
}

// The run's state given to the generic run, which plays the rest from `at`.
int hand_over(Mod& m, Runs& runs, PyObject* base_unit, Amount balance, Amount highest, int level, Resume at, Ref result,
              int hit = 0) noexcept
{
    const MachineRuns& mr = runs.machine;
    Run r{
        .base_unit = base_unit,
        .base = Num::of(base_unit),
        .start = {Num::native(mr.start.initial_balance), Num::native(mr.start.goal), Num::native(mr.start.max_loss),
                  Num::native(mr.start.balance)},
        .balance = Num::native(balance),
        .initial_balance_1 = Num::native(highest),
        .Level = Num::integer(level),
    };
    return play_on(m, r, runs.interrupts, at, std::move(result), hit);
}

}  // namespace

bool machine_run_starts(Mod& m, Runs& runs, PyObject* const (&args)[4]) noexcept
{
    MachineRuns& mr = runs.machine;
    if (mr.use == MachineRuns::Use::no)
        return false;
    if (!current(mr) && !revalidate(m, mr))
        return false;
    if (mr.use == MachineRuns::Use::yes)
        return true;
    // The first run with the module's own globals in use: the arguments as amounts, the
    // base unit above 0 (else the generic run refuses it), then the run's start and bounds.
    mr.use = MachineRuns::Use::no;
    Amount given[4];
    for (int i = 0; i < 4; ++i)
        if (!bv::as_amount(args[i], given[i]))
            return false;
    if (!(given[0].v > 0))
        return false;
    mr.base_unit = given[0];
    const bv::MachineArithmetic a{m.state().builtin_round.get()};
    bv::Step s = bv::simulated_start(a, given[1], given[2], given[3], mr.start);
    if (s == bv::Step::ok)
        s = bv::simulated_floor(a, mr.start, mr.floor);
    if (s == bv::Step::ok)
        s = bv::simulated_target(a, mr.start, mr.target);
    if (s == bv::Step::error)
        PyErr_Clear();
    if (s != bv::Step::ok)
        return false;
    mr.use = MachineRuns::Use::yes;
    return true;
}

int machine_run(Mod& m, Runs& runs, PyObject* base_unit) noexcept
{
    MachineRuns& mr = runs.machine;
    const bv::MachineArithmetic a{m.state().builtin_round.get()};
    Amount balance = mr.start.balance;
    Amount highest = mr.start.initial_balance;
    int level = 1;
    // Held as the run's local: the last spin's number lives until the next one is drawn.
    Ref result;
    for (;;) {
        if (runs.interrupts.tick() < 0)
            return -1;
        if (!current(mr) && !revalidate(m, mr))
            return hand_over(m, runs, base_unit, balance, highest, level, Resume::loop_test, std::move(result));
        const MachineLevel* lv = level_of(m, mr, level);
        if (!lv)
            return hand_over(m, runs, base_unit, balance, highest, level, Resume::loop_test, std::move(result));
        bool plays = false;
        static_cast<void>(bv::simulated_plays(
            a, balance,
            [&](Amount& out) {
                out = lv->lowest;
                return bv::Step::ok;
            },
            [&](Amount& out) {
                out = mr.target;
                return bv::Step::ok;
            },
            plays));  // comparisons of amounts always answer
        if (!plays)
            break;

        Ref drawn = host::spin_wheel(m, mr.wheel, runs.thread);
        if (!drawn)
            return -1;
        result = std::move(drawn);
        if (!current(mr) && !revalidate(m, mr))
            return hand_over(m, runs, base_unit, balance, highest, level, Resume::stake, std::move(result));

        Amount paid;
        bv::Step s = bv::pay_stake(a, balance, lv->stake, paid);
        if (s == bv::Step::bail)
            return hand_over(m, runs, base_unit, balance, highest, level, Resume::stake, std::move(result));
        if (s == bv::Step::error)
            return -1;
        int hit = known_hit(result.get());
        if (hit < 0) {
            // An object of another type compares by its own operators, which may run Python code.
            hit = is_hit(result.get());
            if (hit < 0)
                return -1;
            if (!current(mr) && !revalidate(m, mr))
                return hand_over(m, runs, base_unit, paid, highest, level, Resume::settle, std::move(result), hit);
        }
        // The state after a hit is computed at every spin and then chosen by the hit test: the
        // wheel's number decides no jump over it, which measures faster than the plain branch.
        // The payout is a float, so the sum never hands over.
        Amount won = paid, won_highest = highest;
        int won_level = level;
        static_cast<void>(bv::simulated_hit(a, won, lv->payout, won_highest, won_level, 1));
        balance = hit ? won : paid;
        highest = hit ? won_highest : highest;
        level = hit ? won_level : level + 1;  // a miss climbs a level
    }
    bool reached = false;
    static_cast<void>(bv::simulated_reached(a, balance, mr.target, reached));
    return reached;
}

}  // namespace belvane
