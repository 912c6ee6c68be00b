// What the belvane_odds module keeps between calls: the types and callables it looks up once,
// and the fast paths' memory.
#pragma once

#include "common/ref.hpp"
#include "odds/walk/live_chain.hpp"
#include "odds/walk/simulated_chain.hpp"

#include <cstddef>
#include <utility>

namespace odds {

struct ModuleState {
    bv::Ref odds_type;       // the result of run_odds
    bv::Ref live_odds_type;  // the result of live_odds
    bv::Ref too_large;       // belvane_odds.TooLarge
    bv::Ref nan;             // the float nan of every result
    bv::Ref real;            // numbers.Real
    bv::Ref builtins;        // the builtins module
    bv::Ref round_name;
    bv::Ref round;  // the interpreter's own round, for the machine rounding
    bv::Ref math;   // the math module
    bv::Ref prod_name;
    bv::Ref prod;  // the interpreter's own math.prod, which the machine products stand for
    // The fast paths' memory, kept between calls up to kept_bytes each; null while a call uses
    // it.
    NativeBuffers* buffers;
    LiveBuffers* live_buffers;
};

inline constexpr std::size_t kept_bytes = std::size_t(32) << 20;

inline ModuleState& state_of(PyObject* module) noexcept
{
    return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// The module's start-up and its state's life (odds/module_state.cpp).
int exec_module(PyObject* module) noexcept;
int traverse_module(PyObject* module, visitproc visit, void* arg) noexcept;
int clear_module(PyObject* module) noexcept;
void free_module(void* module) noexcept;

// solve(buffers) in the module's kept buffers, up to the call's state_limit. A call that finds
// them taken (a real number type's operator calling back in from the generic path of an outer
// call) works in buffers of its own.
template <class B, class Solve>
[[nodiscard]] Step with_kept_buffers(B*& kept, std::size_t state_limit, Solve&& solve) noexcept
{
    B* buffers = std::exchange(kept, nullptr);
    B own;
    B& in_use = buffers ? *buffers : own;
    in_use.state_limit = state_limit;
    Step s = solve(in_use);
    if (buffers) {
        if (buffers->bytes() > kept_bytes)
            buffers->release();
        kept = buffers;
    }
    return s;
}

// A call's chain on machine numbers in the kept buffers, where `fast` says that they stand for
// the callables and amounts in use, and on the objects (`generic()`) where they do not or where
// they bail: Step::ok when solved, Step::error with an exception.
template <class B, class Native, class Generic>
[[nodiscard]] Step solve_fast_or_generic(B*& kept, std::size_t state_limit, bool fast, Native&& native,
                                         Generic&& generic) noexcept
{
    if (fast) {
        Step s = with_kept_buffers(kept, state_limit, native);
        if (s != Step::bail)
            return s;
    }
    return generic();
}

}  // namespace odds
