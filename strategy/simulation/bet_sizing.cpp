// find_bet_amount: the stake of a progression level, "Agressive" (double per level from level
// 2) or "Conservative" (win back the deficit, capped at the aggressive stake).
#include "strategy/simulation/bet_sizing.hpp"

#include "common/simulated_run.hpp"
#include "strategy/callables.hpp"
#include "strategy/pyutil.hpp"

namespace belvane {
namespace {

// prog * base_unit * 2 ** (Level - 2), scaled by `factor` first, in the interpreter's order.
Num level_stake(Mod& m, std::int64_t factor, const Num& Level, const Num& prog, const Num& base_unit) noexcept
{
    // With factor 10, prog 3, base_unit 0.5 and Level 4 this is 10 * 3 * 0.5 * 2 ** 2 = 60. Any
    // step but ok becomes a failed Num, which callers pass on.
    Num out;
    return bv::progression_stake(ModuleArithmetic{m}, Num::integer(factor), prog, base_unit, Level, out) == bv::Step::ok
        ? std::move(out)
        : Num();
}

// math.ceil(Delta * grid / 2) / grid
Num to_grid(Mod& m, const Num& Delta, const Num& grid) noexcept
{
    Ref math = m.global(G::math);
    if (!math)
        return Num();
    // Fetched before the argument is computed, as Python evaluates `math.ceil(...)`, so a missing
    // attribute raises first.
    Ref ceil = Ref::steal(PyObject_GetAttr(math.get(), m.str(S::ceil)));
    if (!ceil)
        return Num();
    // Delta 7.3 on grid 10 gives 73 / 2 = 36.5, rounded up to 37, then 3.7 per street.
    Ref x = truediv(mul(Delta, grid), Num::integer(2)).box();
    if (!x)
        return Num();
    return truediv(Num::take(call(ceil.get(), x.get())), grid);
}

void unassigned_stake() noexcept
{
    PyErr_Format(PyExc_UnboundLocalError, "local variable '%s' referenced before assignment", "bet_amount");
}

}  // namespace

Num find_bet_amount_impl(Mod& m, const Num& Level, const Num& prog, const Num& base_unit, PyObject* mode,
                         const Num& balance, const Num& initial_balance_1) noexcept
{
    // Level 1 is settled before mode is looked at, so an unknown mode raises only from other
    // levels.
    int first_level = compare(Level, Num::integer(1), Py_EQ);
    if (first_level < 0)
        return Num();
    if (first_level) {
        Num stake;
        return bv::base_stake(ModuleArithmetic{m}, base_unit, stake) == bv::Step::ok ? std::move(stake) : Num();
    }

    int aggressive = compare(mode, m.str(S::Agressive), Py_EQ);
    if (aggressive < 0)
        return Num();
    if (aggressive)
        return round2(m, level_stake(m, 10, Level, prog, base_unit));

    int conservative = compare(mode, m.str(S::Conservative), Py_EQ);
    if (conservative < 0)
        return Num();
    if (!conservative) {
        // No branch has set bet_amount for this mode, so the caller gets Python's error for
        // reading an unset local.
        unassigned_stake();
        return Num();
    }
    Num Delta = round2(m, sub(initial_balance_1, balance));
    if (!Delta.ok())
        return Num();
    // A hit pays 12/10 of the stake, so factor 2 is the gain on the factor 10 stake. At level 2
    // with prog 3 and base_unit 1, a stake of 30 pays 36 and the cap is 6: a deficit of 8 takes
    // the stake of 30.
    Num cap = level_stake(m, 2, Level, prog, base_unit);
    int over_cap = compare(Delta, cap, Py_GT);
    if (over_cap < 0)
        return Num();
    if (over_cap)
        return round2(m, level_stake(m, 10, Level, prog, base_unit));

    // Street stakes go in steps of 0.01 below a base unit of 0.1, and in steps of 0.1 from 0.1 up.
    int fine_grid = compare(base_unit, Num::real(0.1), Py_LT);
    if (fine_grid < 0)
        return Num();
    Num bet_on_street = to_grid(m, Delta, Num::integer(fine_grid ? 100 : 10));
    // Ten streets at half the deficit each: Delta 5 gives 2.5 per street and a stake of 25, whose
    // payout of 30 wins back the 5.
    return round2(m, mul(Num::integer(10), bet_on_street));
}

PyObject* find_bet_amount(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"Level", "prog", "base_unit", "mode", "balance", "initial_balance_1",
                                           nullptr};
    static _PyArg_Parser parser = arg_parser("find_bet_amount", keywords);
    PyObject* buffer[6];
    PyObject* const* a = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!a)
        return nullptr;
    Mod m(module);
    // box() turns a failed Num into null with an exception set, as the interpreter expects;
    // release() hands the reference to the caller.
    return find_bet_amount_impl(m, Num::of(a[0]), Num::of(a[1]), Num::of(a[2]), a[3], Num::of(a[4]), Num::of(a[5]))
        .box()
        .release();
}

}  // namespace belvane
