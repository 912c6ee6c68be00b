// The two runs on the balance lattice (odds/lattice/lattice.hpp): the fast solvers for machine
// ints and floats on the cent grid, which hand back Step::bail wherever the lattice cannot follow
// the run (the caller then solves state by state), and the choice between its two solvers.
#pragma once

#include "odds/figures.hpp"
#include "odds/lattice/convolution.hpp"
#include "odds/lattice/kernel.hpp"
#include "odds/lattice/lattice.hpp"
#include "odds/lattice/stretches.hpp"
#include "odds/refusal.hpp"
#include "odds/settings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace odds {

// The most memory that one call's lattice may take; the convolutions, whose settings are the
// largest, may take a little more: a process that solves one stays within 64 MiB, the
// interpreter and the module's 11 MiB included.
inline constexpr std::size_t lattice_bytes = std::size_t(40) << 20;
inline constexpr std::size_t convolution_bytes = std::size_t(52) << 20;

// The entries of the kernel that it prepares in about a millisecond.
inline constexpr double quick_entries = 1e6;

// The simulated run of the four amounts (base unit, initial balance, goal, loss limit), solving
// up to state_limit states, every figure or the chance of the goal alone.
Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       Solvers solvers, Context& context, Solved<SimulatedFigures<true>>& out) noexcept;
Step lattice_simulated(const Amount amounts[4], PyObject* round, double hit_probability, std::size_t state_limit,
                       Solvers solvers, Context& context, Solved<SimulatedFigures<false>>& out) noexcept;

// The live run, likewise, every figure or the chance of "Won" alone.
Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  Solvers solvers, Context& context, Solved<LiveFigures<true>>& out) noexcept;
Step lattice_live(const LiveSetting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                  Solvers solvers, Context& context, Solved<LiveFigures<false>>& out) noexcept;

// solve(values), its values then the result's.
template <class F, class Solve>
Step solved(Solved<F>& out, Solve&& solve) noexcept
{
    lattice::StateValues<F::width> values{};
    const Step s = solve(values);
    std::copy(values.v, values.v + F::width, out.v);
    return s;
}

// The convolutions of `rules` in Real where they follow the run and, unless `solvers` asks for
// them, would take less time than `kernel_seconds`: Step::bail otherwise.
template <class Rules, class Real>
Step solve_by_convolution(Rules& rules, double hit_probability, std::size_t state_limit, Solvers solvers,
                          double kernel_seconds, Context& context, Solved<typename Rules::Figures>& out) noexcept
{
    lattice::ConvolutionSolver<Rules, Real> solver(rules, hit_probability, context);
    double states = 0.0, seconds = 0.0;
    // The reference in long double takes twice the memory, and the benchmark's largest settings.
    const double bytes = static_cast<double>(convolution_bytes) * (sizeof(Real) > sizeof(double) ? 4 : 1);
    if (solver.estimate(bytes, states, seconds) != Step::ok || (solvers == Solvers::any && !(seconds < kernel_seconds)))
        return Step::bail;
    Step s = solver.prepare();
    if (s != Step::ok)
        return s;
    if (states > static_cast<double>(state_limit))
        return too_large(context, "convolutions", states, state_limit, Measure::states);
    out.states = static_cast<std::size_t>(states);
    return solved(out, [&](auto& values) { return solver.solve(values); });
}

// Solves the lattice of `rules` by the solver that answers it: by convolutions where they follow
// the run and would take less time than the kernel (about a nanosecond a term of the kernel's,
// whatever the figures asked for, so that a chance alone and every figure come from one solver),
// else its kernel where the run's tests
// let it follow and it costs fewer states (or where `solvers` asks for it alone), else stretch by
// stretch. The limits of the call (state_limit, lattice_bytes) are held against the states and
// memory of that solver only, once it is known to follow the run: a setting that the lattice
// hands over is refused, if at all, by the solver it goes to. Past the run's set-up nothing here
// touches a Python object, and all of it runs without the interpreter's lock.
template <class Rules>
Step solve_lattice(Rules& rules, double hit_probability, std::size_t state_limit, Solvers solvers, Context& context,
                   Solved<typename Rules::Figures>& out) noexcept
{
    if (!rules.span(0, 0).holds(0)) {
        rules.end(0, 0, 0, out.v);
        out.states = Rules::final_start_states;
        return Step::ok;
    }
    Context::Unlocked unlocked(context);
    const lattice::Cost cost = lattice::cost_of(rules.levels(), std::max<std::int64_t>(rules.first, 0), rules.top);
    const double limit = static_cast<double>(state_limit);
    if (solvers == Solvers::any || solvers == Solvers::convolution || solvers == Solvers::extended) {
        lattice::KernelSolver<Rules> by_kernel(rules, hit_probability, context);
        double work = 0.0;
        const bool kernel =
            by_kernel.estimate(static_cast<double>(lattice_bytes), work) == Step::ok && work < cost.cells;
        const double kernel_seconds = (kernel ? work : cost.cells * 4.0) * 1e-9;
        Step s = solvers == Solvers::extended
            ? solve_by_convolution<Rules, long double>(rules, hit_probability, state_limit, solvers, kernel_seconds,
                                                       context, out)
            : solve_by_convolution<Rules, double>(rules, hit_probability, state_limit, solvers, kernel_seconds, context,
                                                  out);
        if (s != Step::bail || solvers != Solvers::any)
            return s;
    }
    if (solvers != Solvers::stretches && solvers != Solvers::walk) {
        lattice::KernelSolver<Rules> by_kernel(rules, hit_probability, context);
        double work = 0.0;
        Step s = by_kernel.estimate(static_cast<double>(lattice_bytes), work);
        if (s == Step::ok && solvers == Solvers::any && !(work < cost.cells))
            s = Step::bail;  // the stretches cost less
        // Preparing shows whether the kernel follows the run; a setting past the limit of both
        // solvers whose preparing would take long is refused by the kernel's count at once.
        if (s == Step::ok && work > limit && (cost.cells > limit || solvers == Solvers::kernel)
            && by_kernel.entries() > quick_entries)
            return too_large(context, "kernel", work, state_limit, Measure::states);
        if (s == Step::ok)
            s = by_kernel.prepare();
        if (s == Step::ok) {
            if (work > limit)
                return too_large(context, "kernel", work, state_limit, Measure::states);
            out.states = static_cast<std::size_t>(work);
            return solved(out, [&](auto& values) { return by_kernel.solve(values); });
        }
        if (s != Step::bail || solvers == Solvers::kernel)
            return s;
    }
    const double bytes = lattice::bytes_of(cost, Rules::width);
    if (cost.cells > limit || bytes > static_cast<double>(lattice_bytes)) {
        // A tie that the solver hands over would have the walk answer instead.
        bool follows = true;
        Step s = rules.follows_ties(2e6, follows);
        if (s != Step::ok || !follows)
            return s == Step::ok ? Step::bail : s;
        return cost.cells > limit ? too_large(context, "stretches", cost.cells, state_limit, Measure::states)
                                  : too_large(context, "stretches", bytes, lattice_bytes, Measure::bytes);
    }
    out.states = static_cast<std::size_t>(cost.cells);
    lattice::StretchSolver<Rules> solver(rules, hit_probability, context);
    return solved(out, [&](auto& values) { return solver.solve(cost, values); });
}

// The lattice of the Rules that `setting` sets up, solved; memory that runs out is MemoryError.
template <class Rules, class Setting>
Step solve_rules(const Setting& setting, PyObject* round, double hit_probability, std::size_t state_limit,
                 Solvers solvers, Context& context, Solved<typename Rules::Figures>& out) noexcept
{
    return context.within_memory([&] {
        Rules rules;
        const Step s = rules.init(setting, round, context);
        return s == Step::ok ? solve_lattice(rules, hit_probability, state_limit, solvers, context, out) : s;
    });
}

}  // namespace odds
