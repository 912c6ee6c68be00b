// The errors of the chain solvers, out of the hot path.
#include "odds/chain.hpp"
#include "odds/live_ladder.hpp"

namespace odds {

Step too_many_states(std::size_t limit) noexcept
{
    // The module's own limit, or the lower one that the call set.
    PyErr_Format(PyExc_ValueError,
                 "this setting reaches more than %s = %zu run states; "
                 "a smaller goal or loss limit, or a larger base unit, has fewer",
                 limit == max_states ? "MAX_STATES" : "max_states", limit);
    return Step::error;
}

// Reached from settle when the hit stays on the same state and q is 0: x = m + c / q then has no
// miss value m to start from.
Step never_ends() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "with hit_probability 1 this run never ends: it reaches a stake whose hit "
                    "leaves the balance unchanged");
    return Step::error;
}

// close_stretch gets here before dividing by the summed outcome chances; its negated comparison
// sends a nan sum here too.
Step ends_too_rarely() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "this run comes back to the balance of a reset so surely that the chance of its ending "
                    "before it comes back is below the normal floats (2.2e-308): its odds cannot be solved in floats");
    return Step::error;
}

// visit calls this for a state still marked expanding that is neither the one being expanded nor
// the open stretch's first: its values do not exist yet, so nothing can be mixed from them.
Step cycle_found() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "the amounts' arithmetic lets this run return to an earlier state, so its "
                    "chance cannot be solved state by state");
    return Step::error;
}

// An IndexError, unlike the ValueErrors around it, because the run's own list lookup fails that
// way.
Step past_the_progression(std::size_t levels) noexcept
{
    // prog[counter] past the end, as in the run.
    PyErr_Format(PyExc_IndexError,
                 "list index out of range: the progression and its %zu appended entries (%zu levels) ran out, "
                 "as neither the loss limit nor the table limit stopped the run",
                 bv::appended_levels, levels);
    return Step::error;
}

}  // namespace odds
