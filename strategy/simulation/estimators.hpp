// The simulation chain as its links call each other: the search scores candidates with the
// estimate, the estimate repeats the run. Each link goes through the module global of the
// next one, and calls its body directly only while that global is still the module's own.
#pragma once

#include "strategy/callables.hpp"
#include "strategy/numbers.hpp"

namespace belvane {

// The entry point of a keyword callable as its method table stores it, for Mod::is_own.
template <class Fastcall>
PyCFunction own_entry(Fastcall entry) noexcept
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

// What the runs of one estimate share: the starting amounts and the stake and hit payout of
// each level, kept as runs first compute them. An entry is only used while the module's own
// bet sizing and the built-in round are the globals in use: with native amounts they then run
// no Python code and give the same values in every run of the same arguments.
struct SharedRuns {
    bool start_kept = false;
    Num initial_balance;  // rounded, as is every amount here
    Num max_loss;
    Num goal;
    Num floor;   // initial_balance - max_loss, once a run has computed it
    Num target;  // initial_balance + goal, likewise
    static constexpr int levels = 64;
    struct Level {
        Num stake;   // not ok() until computed
        Num payout;
    } by_level[levels];
};

// Belvane_Simulator's body: 1 for "yes", 0 for "no", -1 with an exception. `shared` belongs to
// these four argument objects, which the caller keeps alive and passes to every run.
int simulate_run(Mod& m, SharedRuns& shared, PyObject* base_unit, PyObject* initial_balance,
                 PyObject* goal, PyObject* max_loss) noexcept;

// Belvane_Percentage's body: the estimate in percent, null with an exception.
Ref success_percentage(Mod& m, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, PyObject* username, PyObject* already_checked) noexcept;

}  // namespace belvane
