// Amounts as the strategy computes them: the interpreter's numbers through the arithmetic
// kernel (common/number.hpp), rounded by the module global `round`, looked up at each use.
#pragma once

#include "common/number.hpp"
#include "strategy/module.hpp"

namespace belvane {

using bv::Amount;
using bv::Num;

// round(x, 2) with `round` looked up as a global, as the callables use it.
inline Num round2(Mod& m, const Num& x) noexcept
{
    if (!x.ok())
        return Num();
    PyObject* round = m.peek(G::round);
    if (!round)
        return Num();
    return bv::round2(x, round, m.state().builtin_round.get());
}

}  // namespace belvane
