// The simulation chain as its links call each other: the search scores candidates with the
// estimate, the estimate repeats the run. Each link goes through the module global of the
// next one, and calls its body directly only while that global is still the module's own.
#pragma once

#include "common/signal_ticker.hpp"
#include "common/simulated_run.hpp"
#include "strategy/callables.hpp"
#include "strategy/host.hpp"
#include "strategy/module_arithmetic.hpp"

namespace belvane {

// Signal checks for the chain's loops, the host's wheel being maybe a C callable: one every
// 64 steps (spins, runs and candidates alike) costs far below one call of the wheel.
using Interrupts = bv::SignalTicker<64>;

// The stake of one progression level on machine amounts, with what a spin at that level
// needs besides: the stake's payout on a hit, and the least balance that plays the spin. All
// three are computed when a run first reaches the level, so that a spin reads one entry.
struct MachineLevel {
    Amount stake;   // find_bet_amount(Level, 3, base_unit, "Agressive", ...)
    Amount payout;  // round(12 * stake / 10, 2)
    Amount lowest;  // (initial_balance - max_loss) + stake
};

// What the runs of one estimate share when they run on machine amounts (machine_run.cpp):
// the four arguments as amounts, the start and the bounds computed once, the levels as the
// runs reach them. All of it holds while the module's own find_bet_amount and the built-in
// round are the globals in use: on machine amounts these run no Python code and give the same
// values in every run. `valid` tells that they were, at a globals generation.
struct MachineRuns {
    MachineRuns() noexcept {}  // the levels are filled as they are reached

    enum class Use : std::uint8_t { unknown, yes, no } use = Use::unknown;
    Amount base_unit{};
    bv::SimulatedStart<bv::MachineArithmetic> start{};
    Amount floor{}, target{};  // initial_balance - max_loss, initial_balance + goal
    std::uint64_t valid = 0;
    // A fixed table, part of the estimate's own state and read at every spin, where the odds'
    // chain grows its own: a run that climbs past it plays on in the generic run.
    static constexpr int levels = 128;
    int known_levels = 1;  // levels 1 to known_levels - 1 are computed
    MachineLevel by_level[levels];
    host::WheelCache wheel;
};

// What the runs of one call share: the signal checks and the machine runs' data. It belongs
// to the four argument objects of the runs, which the caller keeps alive.
struct Runs {
    Interrupts& interrupts;
    MachineRuns machine{};
    // The thread that plays them, which holds the interpreter but while a wheel releases it.
    PyThreadState* thread = PyThreadState_Get();
};

// Belvane_Simulator's body: 1 for "yes", 0 for "no", -1 with an exception.
[[nodiscard]] int simulate_run(Mod& m, Runs& runs, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                               PyObject* max_loss) noexcept;

// Belvane_Percentage's body: the estimate in percent, null with an exception.
[[nodiscard]] Ref success_percentage(Mod& m, Interrupts& interrupts, PyObject* base_unit, PyObject* initial_balance,
                                     PyObject* goal, PyObject* max_loss, PyObject* username,
                                     PyObject* already_checked) noexcept;

// The generic run, on the interpreter's numbers, written as the run's Python reads
// (simulator.cpp). The machine run hands its state over to it wherever machine amounts cannot
// follow, at the step where it stands.
struct Run {
    PyObject* base_unit;  // the caller's own object, handed to a replaced find_bet_amount
    Num base{};
    bv::SimulatedStart<ModuleArithmetic> start{};  // the rounded arguments; its balance is the first
    Num balance{};
    Num initial_balance_1{};
    Num Level{};
};

enum class Resume : std::uint8_t {
    loop_test,  // at the loop test
    stake,      // a spin drawn, its stake not yet paid
    settle,     // the stake paid and the hit test made: the balance is paid, `hit` known
};

// The rest of a run from `at`, then its outcome: 1 for "yes", 0 for "no", -1 with an
// exception. `result` is the spin drawn (Resume::stake), `hit` the hit test (Resume::settle).
[[nodiscard]] int play_on(Mod& m, Run& r, Interrupts& interrupts, Resume at, Ref result, int hit) noexcept;

// The numbers that stand for the 10 covered streets.
inline constexpr std::int64_t first_hit = 4;
inline constexpr std::int64_t last_hit = 33;

// first_hit <= result <= last_hit, chained as the interpreter chains it: 1, 0, or -1 with an
// exception.
[[nodiscard]] int is_hit(PyObject* result) noexcept;

// The run on machine amounts, where MachineRuns::use says it can start (machine_run.cpp).
[[nodiscard]] int machine_run(Mod& m, Runs& runs, PyObject* base_unit) noexcept;
// Whether the machine run can start now: the arguments are amounts whose start and bounds
// are exact on the machine, and the globals in use are the module's own find_bet_amount and
// the built-in round.
bool machine_run_starts(Mod& m, Runs& runs, PyObject* const (&args)[4]) noexcept;

}  // namespace belvane
