// The two runs' chains on the balance lattice (odds/lattice.hpp): the fast solver for machine
// ints and floats, which hands back Step::bail wherever the lattice cannot follow the run; the
// caller then solves state by state.
#pragma once

#include "odds/lattice/convolution.hpp"
#include "odds/lattice/kernel.hpp"
#include "odds/lattice/lattice.hpp"
#include "odds/walk/chain.hpp"
#include "odds/walk/live_chain.hpp"
#include "odds/walk/simulated_chain.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace odds {

// The most memory that one call's lattice may take; the convolutions, whose settings are the
// largest, may take a little more: a process that solves one stays within 64 MiB, the
// interpreter and the module's 11 MiB included.
inline constexpr std::size_t lattice_bytes = std::size_t(40) << 20;
inline constexpr std::size_t convolution_bytes = std::size_t(48) << 20;

// The simulated run of the four amounts (base unit, initial balance, goal, loss limit), solving
// up to state_limit states; without `balances` only the chance of the goal is solved.
Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       bool balances, Solvers solvers, Interrupts& interrupts, Outcome& out) noexcept;

// The live run, likewise; without `balances` only the chance of "Won" is solved.
Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  bool balances, Solvers solvers, Interrupts& interrupts, LiveOutcome& out) noexcept;

// ValueError for a lattice past the call's limit of states or past lattice_bytes.
Step lattice_too_large(const lattice::Cost& cost, std::size_t width, std::size_t state_limit) noexcept;

// The convolutions of `rules` in Real, where they follow the run: Step::bail otherwise.
template <class Rules, class Real>
Step solve_by_convolution(Rules& rules, double hit_probability, std::size_t state_limit, Solvers solvers,
                          double kernel_seconds, typename lattice::Solver<Rules>::Values& out,
                          std::size_t& cells) noexcept
{
    lattice::ConvolutionSolver<Rules, Real> solver(rules, hit_probability);
    double states = 0.0, seconds = 0.0;
    if (solver.estimate(static_cast<double>(convolution_bytes), states, seconds) != Step::ok
        || (solvers == Solvers::any && !(seconds < kernel_seconds)))
        return Step::bail;
    if (states > static_cast<double>(state_limit))
        return lattice_too_large({states, 0, 1}, Rules::width, state_limit);
    Step s = solver.prepare();
    if (s != Step::ok)
        return s;
    cells = static_cast<std::size_t>(states);
    return solver.solve(out);
}

// Solves the lattice of `rules` where its cost is within the call's limit and lattice_bytes:
// by convolutions where they follow the run and would take less time than the kernel, through
// the kernel where it follows and costs less than the stretches, else stretch by stretch (or by
// the solver that `solvers` asks for, where it follows); `cells` is the number of states solved.
template <class Rules>
Step solve_lattice(Rules& rules, double hit_probability, std::size_t state_limit, Solvers solvers,
                   Interrupts& interrupts, typename lattice::Solver<Rules>::Values& out, std::size_t& cells) noexcept
{
    if (!rules.span(0, 0).holds(0)) {
        rules.end(0, 0, 0, out.v);
        cells = Rules::final_start_states;
        return Step::ok;
    }
    const lattice::Cost cost = lattice::cost_of(rules.levels(), std::max<std::int64_t>(rules.first, 0), rules.top);
    const double limit = static_cast<double>(state_limit);
    // What a call solves is counted in the states of the solver that runs.
    lattice::KernelSolver<Rules> by_kernel(rules, hit_probability);
    double work = 0.0;
    const bool kernel = (solvers == Solvers::any || solvers == Solvers::kernel)
        && by_kernel.estimate(static_cast<double>(lattice_bytes), work) == Step::ok && work < cost.cells;
    if (solvers != Solvers::stretches && solvers != Solvers::kernel) {
        // The kernel's terms, about a nanosecond each: the same for any figures asked for, so
        // that a chance alone and every figure come from one solver.
        const double kernel_seconds = (kernel ? work : cost.cells * 4.0) * 1e-9;
        Step s = solvers == Solvers::extended
            ? solve_by_convolution<Rules, long double>(rules, hit_probability, state_limit, solvers, kernel_seconds,
                                                       out, cells)
            : solve_by_convolution<Rules, double>(rules, hit_probability, state_limit, solvers, kernel_seconds, out,
                                                  cells);
        if (s != Step::bail)
            return s;
    }
    if (kernel) {
        if (work > limit)
            return lattice_too_large({work, 0, 1}, Rules::width, state_limit);
        Step s = by_kernel.prepare();
        if (s == Step::ok) {
            cells = static_cast<std::size_t>(work);
            return by_kernel.solve(out);
        }
        if (s != Step::bail)
            return s;
    }
    if (cost.cells > limit || lattice::bytes_of(cost, Rules::width) > lattice_bytes)
        return lattice_too_large(cost, Rules::width, state_limit);
    cells = static_cast<std::size_t>(cost.cells);
    lattice::Solver<Rules> solver(rules, hit_probability, interrupts.rows);
    return solver.solve(cost, out);
}

}  // namespace odds
