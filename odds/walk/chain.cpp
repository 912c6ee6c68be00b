// The walk's errors, out of the hot path.
#include "odds/walk/chain.hpp"

namespace odds {

namespace {

Step value_error(Context& c, const char* message) noexcept
{
    // PyErr_SetString may be called only with the interpreter lock held, hence with_lock.
    c.with_lock([&] { PyErr_SetString(PyExc_ValueError, message); });
    return Step::error;
}

}  // namespace

// Reached when a hit changes nothing and a miss has probability 0: settle's 1 / q would divide by
// zero.
Step never_ends(Context& c) noexcept
{
    return value_error(c,
                       "with hit_probability 1 this run never ends: it reaches a stake whose hit leaves the balance "
                       "unchanged");
}

Step ends_too_rarely(Context& c) noexcept
{
    return value_error(
        c,
        "this run comes back to the balance of a reset so surely that the chance of its ending before it "
        "comes back is below the normal floats (2.2e-308): its odds cannot be solved in floats");
}

// visit comes here on a state still marked `expanding` that is neither its predecessor nor the
// open stretch's first state.
Step cycle_found(Context& c) noexcept
{
    return value_error(c,
                       "the amounts' arithmetic lets this run return to an earlier state, so its chance cannot be "
                       "solved state by state");
}

}  // namespace odds
