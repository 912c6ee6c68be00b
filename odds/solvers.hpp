// The choice between the solvers of a run, in one place: the lattice where it can follow the run
// (machine ints and floats on the cent grid, the built-in round and math.prod, progression
// entries of 1 or more), else the state-by-state walk on machine numbers where they hold the
// amounts, else the walk on the Python objects themselves. Each hands over where it cannot
// follow the run, before it has answered; the limits of a call are those of the solver that
// answers.
#pragma once

#include "odds/context.hpp"
#include "odds/figures.hpp"
#include "odds/module_state.hpp"
#include "odds/settings.hpp"

#include <cstddef>

namespace odds {

// What a call solves with: the round and math.prod in use (the run looks them up at each use;
// the call once), the hit probability and the most states it allows.
struct Solving {
    PyObject* round;
    PyObject* prod;  // the live run's only
    double hit_probability;
    std::size_t state_limit;
    Solvers solvers;
};

// The simulated run's figures (every one, or the chance of the goal alone). Step::bail only
// where `solvers` names one solver alone and that one cannot follow the run.
Step solve_simulated(ModuleState& st, const SimulatedSetting& setting, const Solving& how, Context& context,
                     Solved<SimulatedFigures<true>>& out) noexcept;
Step solve_simulated(ModuleState& st, const SimulatedSetting& setting, const Solving& how, Context& context,
                     Solved<SimulatedFigures<false>>& out) noexcept;

// The live run's, likewise.
Step solve_live(ModuleState& st, const LiveSetting& setting, const Solving& how, Context& context,
                Solved<LiveFigures<true>>& out) noexcept;
Step solve_live(ModuleState& st, const LiveSetting& setting, const Solving& how, Context& context,
                Solved<LiveFigures<false>>& out) noexcept;

}  // namespace odds
