// Amounts as the strategy computes them: the interpreter's numbers through the arithmetic
// kernel (common/num.hpp), rounded by the module global `round`, looked up at each use.
#pragma once

#include "common/arithmetic.hpp"
#include "common/num.hpp"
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

// The interpreter's numbers through the kernel, `round` the module global looked up at each
// use: the arithmetic (common/arithmetic.hpp) of the strategy's generic paths.
struct ModuleArithmetic {
    using Value = Num;
    Mod& m;

    static bv::Step of(Num n, Num& out) noexcept
    {
        out = std::move(n);
        return out.ok() ? bv::Step::ok : bv::Step::error;
    }
    static bv::Step integer(std::int64_t v, Num& out) noexcept { return of(Num::integer(v), out); }
    static bv::Step add(const Num& a, const Num& b, Num& out) noexcept { return of(bv::add(a, b), out); }
    static bv::Step sub(const Num& a, const Num& b, Num& out) noexcept { return of(bv::sub(a, b), out); }
    static bv::Step mul(const Num& a, const Num& b, Num& out) noexcept { return of(bv::mul(a, b), out); }
    static bv::Step truediv(const Num& a, const Num& b, Num& out) noexcept { return of(bv::truediv(a, b), out); }
    static bv::Step power(const Num& a, const Num& b, Num& out) noexcept { return of(bv::power(a, b), out); }
    static bv::Step compare(const Num& a, const Num& b, int op, bool& out) noexcept
    {
        int truth = bv::compare(a, b, op);
        out = truth > 0;
        return truth < 0 ? bv::Step::error : bv::Step::ok;
    }
    bv::Step round2(const Num& x, Num& out) const noexcept { return of(belvane::round2(m, x), out); }
};

}  // namespace belvane
