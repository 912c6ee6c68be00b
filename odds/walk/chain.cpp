// The errors of the chain solvers, out of the hot path.
#include "odds/walk/chain.hpp"
#include "odds/lattice/solve.hpp"
#include "odds/live_ladder.hpp"

#include <algorithm>

namespace odds {

Step too_many_states(std::size_t limit) noexcept
{
    // The walk's own limit, or the lower one that the call set.
    if (limit == walk_states)
        PyErr_Format(PyExc_ValueError,
                     "this setting reaches more than %zu run states, the most that the state-by-state solver "
                     "keeps (for amounts that are not machine ints and floats on the cent grid, a replaced round "
                     "or math.prod, or a progression entry below 1); a smaller goal or loss limit, or a larger "
                     "base unit, has fewer",
                     limit);
    else
        PyErr_Format(PyExc_ValueError,
                     "this setting reaches more than max_states = %zu run states; "
                     "a smaller goal or loss limit, or a larger base unit, has fewer",
                     limit);
    return Step::error;
}

Step never_ends() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "with hit_probability 1 this run never ends: it reaches a stake whose hit "
                    "leaves the balance unchanged");
    return Step::error;
}

Step ends_too_rarely() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "this run comes back to the balance of a reset so surely that the chance of its ending "
                    "before it comes back is below the normal floats (2.2e-308): its odds cannot be solved in floats");
    return Step::error;
}

Step cycle_found() noexcept
{
    PyErr_SetString(PyExc_ValueError,
                    "the amounts' arithmetic lets this run return to an earlier state, so its "
                    "chance cannot be solved state by state");
    return Step::error;
}

Step past_the_progression(std::size_t levels) noexcept
{
    // prog[counter] past the end, as in the run.
    PyErr_Format(PyExc_IndexError,
                 "list index out of range: the progression and its %zu appended entries (%zu levels) ran out, "
                 "as neither the loss limit nor the table limit stopped the run",
                 bv::appended_levels, levels);
    return Step::error;
}

Step lattice_too_large(const lattice::Cost& cost, std::size_t width, std::size_t state_limit) noexcept
{
    // Figures past 2**63 show as that much.
    const auto whole = [](double x) { return static_cast<unsigned long long>(std::min(x, 0x1p63)); };
    if (cost.cells > static_cast<double>(state_limit))
        PyErr_Format(PyExc_ValueError,
                     "this setting reaches more than %s = %zu run states; it has %llu: a smaller goal or "
                     "loss limit, or a larger base unit, has fewer",
                     state_limit == max_states ? "MAX_STATES" : "max_states", state_limit, whole(cost.cells));
    else
        PyErr_Format(PyExc_ValueError,
                     "this setting needs %llu MiB to solve, more than the %zu MiB that a call may take: a "
                     "smaller loss limit, or a larger base unit, needs less",
                     whole(lattice::bytes_of(cost, width) / (1 << 20)) + 1, lattice_bytes >> 20);
    return Step::error;
}

}  // namespace odds
