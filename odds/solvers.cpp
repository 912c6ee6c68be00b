// The choice between the solvers of a run.
#include "odds/solvers.hpp"

#include "odds/lattice/solve.hpp"
#include "odds/walk/live_chain.hpp"
#include "odds/walk/simulated_chain.hpp"

#include <algorithm>
#include <cmath>

namespace odds {
namespace {

// A chance alone from every figure: the first outcome's indicator is figure 0 in both layouts.
template <class Full, class F>
void take(const Solved<Full>& all, Solved<F>& out) noexcept
{
    if constexpr (F::every) {
        out = all;
    } else {
        // Only the first outcome's chance and the state count cross over; any other place in the
        // narrow layout reads 0.0.
        std::fill(out.v, out.v + F::width, 0.0);
        out.v[F::first] = all.v[Full::first];
        out.states = all.states;
    }
}

// The walk, on machine numbers in the module's kept buffers where `fast` and they follow the
// interpreter, else on the objects.
template <class B, class Native, class Generic>
Step walk(B*& kept, std::size_t state_limit, bool fast, Native&& native, Generic&& generic) noexcept
{
    return solve_fast_or_generic(kept, std::min(state_limit, walk_states), fast, native, generic);
}

template <bool every>
Step simulated(ModuleState& st, const SimulatedSetting& setting, const Solving& how, Context& context,
               Solved<SimulatedFigures<every>>& out) noexcept
{
    Amount native[4];
    // Machine rounding stands for the built-in round only.
    bool fast = how.round == st.round.get();
    // The loop stops at the first amount that as_amount refuses, so `native` is whole only where
    // `fast` is still true, and must not be read otherwise.
    for (int i = 0; i < 4 && fast; ++i)
        fast = bv::as_amount(setting.amounts[i], native[i]);
    if (fast && how.solvers != Solvers::walk) {
        // A bail moves on to the walk only under Solvers::any; under a named solver it goes back
        // to the caller, who decides. An error is returned at once, so that the walk does not run
        // on after a failure.
        Step s = lattice_simulated(native, how.round, how.hit_probability, how.state_limit, how.solvers, context, out);
        if (s != Step::bail || how.solvers != Solvers::any)
            return s;
    } else if (how.solvers == Solvers::kernel || how.solvers == Solvers::stretches) {
        return Step::bail;
    }
    // The walk solves every figure whatever was asked, so it fills a full set of its own, which
    // `take` narrows; its answer reaches `out` only after Step::ok.
    Solved<SimulatedFigures<true>> all{};
    // A slot of the walk's hash table keeps a state's number + 1 in 21 bits, so walk_states must
    // stay below 2097151. A max_states of 3000000 is cut to walk_states here, while the lattice
    // above was given the whole limit.
    const std::size_t limit = std::min(how.state_limit, walk_states);
    Step s = walk(
        st.buffers, limit, fast,
        [&](NativeBuffers& buffers) {
            return solve_native(native, how.round, how.hit_probability, buffers, context, all);
        },
        [&] { return solve_objects(setting.amounts, how.round, how.hit_probability, limit, every, context, all); });
    if (s == Step::ok)
        take(all, out);
    return s;
}

template <bool every>
Step live(ModuleState& st, const LiveSetting& setting, const Solving& how, Context& context,
          Solved<LiveFigures<every>>& out) noexcept
{
    // Machine rounding and products stand for the built-in round and math.prod only.
    const bool fast = how.round == st.round.get() && how.prod == st.prod.get();
    // Neither lattice_live nor solve_live_native is given how.prod, so `fast` alone keeps a
    // replaced math.prod from being passed over; only solve_live_objects is handed the one in use.
    // No amount is converted here, unlike in `simulated`: both take the setting whole.
    if (fast && how.solvers != Solvers::walk) {
        Step s = lattice_live(setting, how.round, how.hit_probability, how.state_limit, how.solvers, context, out);
        if (s != Step::bail || how.solvers != Solvers::any)
            return s;
    } else if (how.solvers == Solvers::kernel || how.solvers == Solvers::stretches) {
        return Step::bail;
    }
    Solved<LiveFigures<true>> all{};
    const std::size_t limit = std::min(how.state_limit, walk_states);
    Step s = walk(
        st.live_buffers, limit, fast,
        [&](LiveBuffers& buffers) {
            return solve_live_native(setting, how.round, how.hit_probability, buffers, context, all);
        },
        [&] {
            return solve_live_objects(setting, how.round, how.prod, how.hit_probability, limit, every, context, all);
        });
    if (s == Step::ok)
        take(all, out);
    return s;
}

}  // namespace

// Plain overloads around the templates: the type of `out` picks one, and code that includes
// solvers.hpp needs none of the lattice or walk headers.
Step solve_simulated(ModuleState& st, const SimulatedSetting& setting, const Solving& how, Context& context,
                     Solved<SimulatedFigures<true>>& out) noexcept
{
    return simulated<true>(st, setting, how, context, out);
}

Step solve_simulated(ModuleState& st, const SimulatedSetting& setting, const Solving& how, Context& context,
                     Solved<SimulatedFigures<false>>& out) noexcept
{
    return simulated<false>(st, setting, how, context, out);
}

Step solve_live(ModuleState& st, const LiveSetting& setting, const Solving& how, Context& context,
                Solved<LiveFigures<true>>& out) noexcept
{
    return live<true>(st, setting, how, context, out);
}

Step solve_live(ModuleState& st, const LiveSetting& setting, const Solving& how, Context& context,
                Solved<LiveFigures<false>>& out) noexcept
{
    return live<false>(st, setting, how, context, out);
}

}  // namespace odds
