// Money amounts as the interpreter's own arithmetic computes them, on machine numbers: a float
// is a double, an int is a double that holds it exactly. Every operation gives the very value
// that the same operator gives on the Python objects, or returns false where it cannot (the
// caller then computes on the objects themselves).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>

namespace odds {

struct Amount {
    double v;
    bool integral;  // a Python int, which v holds exactly
};

// int op int is exact in Python. The double op gives the same value when it rounded nothing and
// did not overflow: its error, computed exactly, is 0. int op float converts the int exactly
// first, as the interpreter does.
inline bool add(Amount a, Amount b, Amount& out) noexcept
{
    out = {a.v + b.v, a.integral && b.integral};
    if (!out.integral)
        return true;
    const double bv = out.v - a.v;  // Knuth's two-sum
    const double err = (a.v - (out.v - bv)) + (b.v - bv);
    return err == 0 && std::isfinite(out.v);
}

inline bool sub(Amount a, Amount b, Amount& out) noexcept { return add(a, {-b.v, b.integral}, out); }

inline bool mul(Amount a, Amount b, Amount& out) noexcept
{
    out = {a.v * b.v, a.integral && b.integral};
    return !out.integral || (std::fma(a.v, b.v, -out.v) == 0 && std::isfinite(out.v));
}

// a / b is a float whatever the operands; both are exact doubles and IEEE division rounds
// correctly, as the interpreter's int and float divisions do.
inline Amount truediv(Amount a, Amount b) noexcept { return {a.v / b.v, false}; }

// round(x, 2) of the built-in for a float, where it can be had from machine arithmetic; false
// outside that range.
bool round2_float(double x, double& out) noexcept;

// round(x, 2) with the built-in `round`: an int comes back unchanged. A float outside the fast
// range is handed to `round` itself; false with an exception when that fails.
bool round2(PyObject* round, Amount x, Amount& out) noexcept;

}  // namespace odds
