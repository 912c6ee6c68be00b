// The built-in round(x, 2) on machine numbers.
#include "odds/amounts.hpp"

#include "common/ref.hpp"

namespace odds {

bool round2_float(double x, double& out) noexcept
{
    // Below 2**43, x * 100 stays below 2**50: its spacing is at most 1/4, so every half lies
    // on the double grid and the rounded product p sits on the same side of each half as the
    // exact product, or on the half itself. Also false for nan and inf.
    if (!(std::fabs(x) < 0x1p43))
        return false;
    double p = x * 100.0;
    double n = std::nearbyint(p);
    double d = p - n;
    if (d == 0.5 || d == -0.5) {
        // p is a half: the exact product's error against it decides; only an exact half
        // keeps nearbyint's choice of the even neighbour.
        double err = std::fma(x, 100.0, -p);
        if (d == 0.5 && err > 0)
            n += 1;
        else if (d == -0.5 && err < 0)
            n -= 1;
    }
    // The built-in rounds to the decimal n / 100 and reads it back as the nearest double,
    // which is what correctly rounded division of two exact doubles gives.
    out = n / 100.0;
    return true;
}

bool round2(PyObject* round, Amount x, Amount& out) noexcept
{
    if (x.integral) {
        out = x;
        return true;
    }
    double r;
    if (round2_float(x.v, r)) {
        out = {r, false};
        return true;
    }
    // From 2**52 on every double is a whole number, which the built-in gives back unchanged, as
    // it does nan and inf; asking it would only cost a conversion to hundreds of digits.
    if (!(std::fabs(x.v) < 0x1p52)) {
        out = x;
        return true;
    }
    bv::Ref arg = bv::Ref::steal(PyFloat_FromDouble(x.v));
    bv::Ref two = bv::Ref::steal(PyLong_FromLong(2));
    if (!arg || !two)
        return false;
    PyObject* argv[] = {arg.get(), two.get()};
    bv::Ref result = bv::Ref::steal(PyObject_Vectorcall(round, argv, 2, nullptr));
    if (!result)
        return false;
    r = PyFloat_AsDouble(result.get());
    if (r == -1.0 && PyErr_Occurred())
        return false;
    out = {r, false};
    return true;
}

}  // namespace odds
