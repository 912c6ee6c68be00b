// The stake ladder's error, out of the hot path.
#include "odds/live_ladder.hpp"

namespace odds {

Step past_the_progression(Context& c, std::size_t levels) noexcept
{
    // prog[counter] past the end, as in the run.
    c.with_lock([&] {
        PyErr_Format(PyExc_IndexError,
                     "list index out of range: the progression and its %zu appended entries (%zu levels) ran out, "
                     "as neither the loss limit nor the table limit stopped the run",
                     bv::appended_levels, levels);
    });
    return Step::error;
}

}  // namespace odds
