// Amounts on machine numbers, computed exactly as the interpreter computes them.
//
// An Amount is a Python int or float held in a double: a float is its double, an int one that
// a double holds exactly. Every operation below gives the very value and type that the
// interpreter's operator gives on the same two objects, or answers false where the machine
// cannot (an int result that no double holds, a division by zero, a power it does not know):
// the caller then computes on the objects themselves (common/num.hpp does so for any
// mix of the two). None of them sets an exception, except round2_any, which calls the
// built-in round and answers a Step.
//
// Why the machine results are the interpreter's:
// - float op float is the IEEE operation on the two doubles, as in the interpreter, which
//   checks nothing but a zero divisor (an overflow gives inf there too);
// - int op float converts the int to a double first, exactly here since the double holds it;
// - int op int is exact in the interpreter; the double result is checked to be exact;
// - int / int and the comparisons of ints with floats are correctly rounded and exact there,
//   as IEEE division and comparison are on exact operands;
// - round(x, 2) is that of the built-in: see round2.
// All of it assumes the platform's default rounding mode, round to nearest.
#pragma once

#include "common/ref.hpp"
#include "common/round2_call.hpp"

#include <cmath>
#include <cstdint>

namespace bv {

struct Amount {
    double v;
    bool integral;  // a Python int, which v holds exactly (never -0.0)
};

// The answer of a computation made of several of the operations below, or of any step that
// can raise or hand over; never to be dropped.
enum class [[nodiscard]] Step : std::uint8_t{
    ok,
    error,  // a Python exception is set
    bail,   // machine numbers cannot follow the interpreter here: compute on the objects
};

namespace amount_detail {

// Below 2**53 in magnitude, the rounded result of an operation on exact ints is exact: the
// exact result is an int, and one of at most 2**53 is a double; a larger one rounds to at
// least 2**53.
inline constexpr double exact_ints = 0x1p53;

// a + b - s exactly, for s the rounded a + b (Knuth's two-sum).
inline double sum_error(double a, double b, double s) noexcept
{
    const double bb = s - a;
    return (a - (s - bb)) + (b - bb);
}

}  // namespace amount_detail

// An exact float, or an exact int that a double holds: true with its Amount. False, without an
// exception, for any other object (a subclass, another type, an int that no double holds).
inline bool as_amount(PyObject* obj, Amount& out) noexcept
{
    if (PyFloat_CheckExact(obj)) {
        out = {PyFloat_AS_DOUBLE(obj), false};
        return true;
    }
    if (!PyLong_CheckExact(obj))
        return false;
    const PyLongObject* n = reinterpret_cast<const PyLongObject*>(obj);
    if (PyUnstable_Long_IsCompact(n)) {
        out = {static_cast<double>(PyUnstable_Long_CompactValue(n)), true};
        return true;
    }
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (!overflow) {
        // Every double from -2**63 up to below 2**63 converts back to long long; the
        // conversion of one that rounded up to 2**63 would be undefined.
        out = {static_cast<double>(whole), true};
        return out.v < 0x1p63 && static_cast<long long>(out.v) == whole;
    }
    double v = PyLong_AsDouble(obj);  // correctly rounded; OverflowError past the doubles
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    // The interpreter compares an int with a float exactly.
    Ref back = Ref::steal(PyFloat_FromDouble(v));
    int same = back ? PyObject_RichCompareBool(back.get(), obj, Py_EQ) : -1;
    if (same < 0)
        PyErr_Clear();
    out = {v, true};
    return same > 0;
}

// The Python object of an Amount: a new reference, or null with an exception.
inline PyObject* amount_object(Amount a) noexcept
{
    return a.integral ? PyLong_FromDouble(a.v) : PyFloat_FromDouble(a.v);
}

// a + b
inline bool add(Amount a, Amount b, Amount& out) noexcept
{
    out = {a.v + b.v, a.integral && b.integral};
    return !out.integral || std::fabs(out.v) < amount_detail::exact_ints
        || (std::isfinite(out.v) && amount_detail::sum_error(a.v, b.v, out.v) == 0);
}

// a - b
inline bool sub(Amount a, Amount b, Amount& out) noexcept
{
    out = {a.v - b.v, a.integral && b.integral};
    return !out.integral || std::fabs(out.v) < amount_detail::exact_ints
        || (std::isfinite(out.v) && amount_detail::sum_error(a.v, -b.v, out.v) == 0);
}

// a * b
inline bool mul(Amount a, Amount b, Amount& out) noexcept
{
    out = {a.v * b.v, a.integral && b.integral};
    if (!out.integral)
        return true;
    out.v += 0.0;  // 0 * -5 is the int 0, whose double is +0.0
    return std::fabs(out.v) < amount_detail::exact_ints || (std::isfinite(out.v) && std::fma(a.v, b.v, -out.v) == 0);
}

// a / b, a float whatever the operands; false for a zero divisor (ZeroDivisionError). An int
// divisor is at least 1 in magnitude, so int / int cannot overflow, where the interpreter
// would raise.
inline bool truediv(Amount a, Amount b, Amount& out) noexcept
{
    if (b.v == 0)
        return false;
    out = {a.v / b.v, false};
    return true;
}

// a ** b for ints with b >= 0, an int; false for any other operands. Square and multiply,
// each step exact: a step that no double holds means that the power has more significant
// bits or a greater magnitude than the double range, as every later power would.
inline bool power(Amount a, Amount b, Amount& out) noexcept
{
    if (!a.integral || !b.integral || !(b.v >= 0) || b.v > 4096)
        return false;
    unsigned e = static_cast<unsigned>(b.v);
    Amount result{1, true};
    Amount square = a;
    for (;;) {
        if ((e & 1) && !mul(result, square, result))
            return false;
        e >>= 1;
        if (!e)
            break;
        if (!mul(square, square, square))
            return false;
    }
    out = result;
    return true;
}

// The truth of a <op> b, for op one of Py_LT ... Py_GE; always exact, nan unordered.
inline bool compare(Amount a, Amount b, int op) noexcept
{
    switch (op) {
    case Py_LT: return a.v < b.v;
    case Py_LE: return a.v <= b.v;
    case Py_EQ: return a.v == b.v;
    case Py_NE: return a.v != b.v;
    case Py_GT: return a.v > b.v;
    default: return a.v >= b.v;
    }
}

// round(x, 2) of the built-in, where machine arithmetic gives it; false for a float outside
// the fast forms.
//
// The built-in gives an int back unchanged, and a float as the double nearest to n / 100,
// n the exact value of x * 100 rounded half to even. With p the product x * 100 rounded, the
// exact product lies on the same side as p of every half-integer that p is not equal to (a
// double between them would be nearer than p), so n is p rounded half to even, except where
// p is a half itself: the error of p then decides. Below 2**51 in magnitude, adding and
// subtracting 1.5 * 2**52 rounds p half to even, and p minus that is exact; correctly
// rounded division of the exact n by 100 is the nearest double to n / 100. From 2**52 on,
// every double is a whole number, which the built-in gives back, as it does nan and inf.
inline bool round2(Amount x, Amount& out) noexcept
{
    if (x.integral) {
        out = x;
        return true;
    }
    const double p = x.v * 100.0;
    if (!(std::fabs(p) < 0x1p51)) {
        if (std::fabs(x.v) < 0x1p52)
            return false;
        out = x;  // also nan and inf
        return true;
    }
    constexpr double shift = 0x1.8p52;
    double n = (p + shift) - shift;
    const double d = p - n;
    if (d == 0.5 || d == -0.5) {
        const double err = std::fma(x.v, 100.0, -p);
        if (d == 0.5 && err > 0)
            n += 1;
        else if (d == -0.5 && err < 0)
            n -= 1;
    }
    // The sign of a zero result is that of x, as the built-in gives it.
    out = {std::copysign(n / 100.0, x.v), false};
    return true;
}

namespace amount_detail {

// round2_any's call of the built-in, out of line: the fast forms inline into the loops.
#if defined(_MSC_VER)
__declspec(noinline)
#else
[[gnu::noinline, gnu::cold]]
#endif
    inline Step round2_called(PyObject* builtin_round, Amount x, Amount& out) noexcept
{
    Ref value = Ref::steal(PyFloat_FromDouble(x.v));
    Ref rounded = value ? call_round2(builtin_round, value.get()) : Ref();
    if (!rounded)
        return Step::error;
    out = {PyFloat_AsDouble(rounded.get()), false};
    return out.v == -1.0 && PyErr_Occurred() ? Step::error : Step::ok;
}

}  // namespace amount_detail

// round(x, 2) of the built-in for any Amount: the fast forms, else `builtin_round` itself,
// which must be the built-in round (an exact float comes back as an exact float). Step::ok, or
// Step::error with the exception of the call where that fails; never Step::bail.
[[nodiscard]] inline Step round2_any(PyObject* builtin_round, Amount x, Amount& out) noexcept
{
    return round2(x, out) ? Step::ok : amount_detail::round2_called(builtin_round, x, out);
}

}  // namespace bv
