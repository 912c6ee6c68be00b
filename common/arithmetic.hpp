// The arithmetics that the runs' rules (common/simulated_run.hpp, common/live_run.hpp) are
// written over. An arithmetic is a type A with
//   Value                                            one number
//   Step integer(std::int64_t, Value&)               a small int constant
//   Step add, sub, mul, truediv, power(const Value&, const Value&, Value&)
//                                                    a + b, a - b, a * b, a / b, a ** b
//   Step round2(const Value&, Value&)                round(x, 2), with the `round` in use
//   Step compare(const Value&, const Value&, int op, bool&)
//                                                    the truth of a <op> b as an `if` sees it
// Each answers Step::ok, Step::error with the interpreter's exception set, or Step::bail where
// it cannot follow the interpreter (only the machine arithmetic does).
#pragma once

#include "common/amount.hpp"
#include "common/ref.hpp"
#include "common/round2_call.hpp"

#include <cstdint>
#include <type_traits>

// The rules' steps are a few operations each, on the hot paths of the chains and the machine run:
// always inlined, so that each path compiles to its own straight code.
#if defined(_MSC_VER)
#define BV_RULE __forceinline
#else
#define BV_RULE [[gnu::always_inline]] inline
#endif

namespace bv {

// A second holder of a value: a copy, a new reference.
inline Amount copy_of(Amount a) noexcept { return a; }
inline Ref copy_of(const Ref& r) noexcept { return r.copy(); }
template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
T copy_of(T v) noexcept
{
    return v;
}

// Machine amounts, every step the kernel's (common/amount.hpp); `round` must be the built-in.
// Where a solver runs without the interpreter's lock, `unlocked` is the slot that holds the
// thread's state meanwhile: a rounding that must call the built-in takes the lock back for it.
struct MachineArithmetic {
    using Value = Amount;
    PyObject* round;
    PyThreadState** unlocked = nullptr;

    static Step of(bool done) noexcept { return done ? Step::ok : Step::bail; }
    static Step integer(std::int64_t v, Value& out) noexcept
    {
        out = {static_cast<double>(v), true};
        return Step::ok;
    }
    static Step add(Value a, Value b, Value& out) noexcept { return of(bv::add(a, b, out)); }
    static Step sub(Value a, Value b, Value& out) noexcept { return of(bv::sub(a, b, out)); }
    static Step mul(Value a, Value b, Value& out) noexcept { return of(bv::mul(a, b, out)); }
    static Step truediv(Value a, Value b, Value& out) noexcept { return of(bv::truediv(a, b, out)); }
    static Step power(Value a, Value b, Value& out) noexcept { return of(bv::power(a, b, out)); }
    static Step compare(Value a, Value b, int op, bool& out) noexcept
    {
        out = bv::compare(a, b, op);
        return Step::ok;
    }
    Step round2(Value x, Value& out) const noexcept
    {
        if (!unlocked || !*unlocked || bv::round2(x, out))
            return round2_any(round, x, out);
        PyEval_RestoreThread(*unlocked);
        const Step s = round2_any(round, x, out);
        *unlocked = PyEval_SaveThread();
        return s;
    }
};

// The Python objects themselves, with their own operators and the `round` in use (borrowed).
// An operand that is null (a constant that could not be made) is an error already set.
struct ObjectArithmetic {
    using Value = Ref;
    PyObject* round;

    static Step of(Ref r, Value& out) noexcept
    {
        out = std::move(r);
        return out ? Step::ok : Step::error;
    }
    static Step integer(std::int64_t v, Value& out) noexcept { return of(Ref::steal(PyLong_FromLongLong(v)), out); }
    static Step apply(binaryfunc op, const Value& a, const Value& b, Value& out) noexcept
    {
        return a && b ? of(Ref::steal(op(a.get(), b.get())), out) : Step::error;
    }
    static Step add(const Value& a, const Value& b, Value& out) noexcept { return apply(PyNumber_Add, a, b, out); }
    static Step sub(const Value& a, const Value& b, Value& out) noexcept { return apply(PyNumber_Subtract, a, b, out); }
    static Step mul(const Value& a, const Value& b, Value& out) noexcept { return apply(PyNumber_Multiply, a, b, out); }
    static Step truediv(const Value& a, const Value& b, Value& out) noexcept
    {
        return apply(PyNumber_TrueDivide, a, b, out);
    }
    static Step power(const Value& a, const Value& b, Value& out) noexcept
    {
        return a && b ? of(Ref::steal(PyNumber_Power(a.get(), b.get(), Py_None)), out) : Step::error;
    }
    // The comparison's result asked for its truth, even for one object compared with itself.
    static Step compare(const Value& a, const Value& b, int op, bool& out) noexcept
    {
        if (!a || !b)
            return Step::error;
        Ref result = Ref::steal(PyObject_RichCompare(a.get(), b.get(), op));
        int truth = result ? PyObject_IsTrue(result.get()) : -1;
        out = truth > 0;
        return truth < 0 ? Step::error : Step::ok;
    }
    Step round2(const Value& x, Value& out) const noexcept
    {
        return x ? of(call_round2(round, x.get()), out) : Step::error;
    }
};

// The two money steps that both runs share. The stake of the first level, and after a reset:
// round(10 * base_unit, 2).
template <class A>
[[nodiscard]] BV_RULE Step base_stake(const A& a, const typename A::Value& base_unit, typename A::Value& out) noexcept
{
    typename A::Value ten, raw;
    Step s = a.integer(10, ten);
    if (s == Step::ok)
        s = a.mul(ten, base_unit, raw);
    return s == Step::ok ? a.round2(raw, out) : s;
}

// At the placement of a stake: balance = round(balance - bet_amount, 2).
template <class A>
[[nodiscard]] BV_RULE Step pay_stake(const A& a, const typename A::Value& balance, const typename A::Value& stake,
                                     typename A::Value& out) noexcept
{
    typename A::Value paid;
    Step s = a.sub(balance, stake, paid);
    return s == Step::ok ? a.round2(paid, out) : s;
}

}  // namespace bv
