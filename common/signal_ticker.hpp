// Signal checks for long loops of C steps. The interpreter checks for signals only while it
// runs Python code, and a loop that calls none (a C-level wheel, a walk over run states) would
// not stop at Ctrl-C: a check every `period` steps lets it end at once, at a cost that the
// steps in between hide.
#pragma once

#include "common/ref.hpp"

#include <cstdint>

namespace bv {

template <std::uint32_t period>
class SignalTicker {
    static_assert(period > 0);

public:
    // 0, or -1 with the exception of a signal handler (KeyboardInterrupt for Ctrl-C).
    int tick() noexcept
    {
        if (--left_ != 0)
            return 0;
        left_ = period;
        return PyErr_CheckSignals();
    }

private:
    std::uint32_t left_ = period;
};

}  // namespace bv
