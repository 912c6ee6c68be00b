// Native arithmetic that gives exactly the interpreter's results, with the interpreter's own
// operators behind it for everything else.
#include "strategy/numbers.hpp"

#include "strategy/pyutil.hpp"

#include <cmath>

namespace belvane {

Num Num::integer(std::int64_t value) noexcept
{
    Num n;
    n.kind_ = Kind::Int;
    n.i_ = value;
    return n;
}

Num Num::of(PyObject* obj) noexcept
{
    if (PyFloat_CheckExact(obj))
        return real(PyFloat_AS_DOUBLE(obj));
    if (PyLong_CheckExact(obj)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (!overflow && fits(v))
            return integer(v);
    }
    Num n;
    n.kind_ = Kind::Object;
    n.obj_ = Ref::borrow(obj);
    return n;
}

Num Num::take(Ref obj) noexcept
{
    if (!obj)
        return Num();
    return of(obj.get());
}

Num Num::copy() const noexcept
{
    switch (kind_) {
    case Kind::Int:
        return integer(i_);
    case Kind::Float:
        return real(f_);
    default: {
        Num n;
        n.kind_ = kind_;
        n.obj_ = obj_.copy();
        return n;
    }
    }
}

Ref Num::box() const noexcept
{
    switch (kind_) {
    case Kind::Int:
        return Ref::steal(PyLong_FromLongLong(i_));
    case Kind::Float:
        return Ref::steal(PyFloat_FromDouble(f_));
    case Kind::Object:
        return obj_.copy();
    case Kind::Error:
        break;
    }
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "Belvane: an amount was used after its computation failed");
    return {};
}

namespace {

Num generic(binaryfunc op, const Num& a, const Num& b) noexcept
{
    if (!a.ok() || !b.ok())
        return Num();
    Ref x = a.box();
    Ref y = b.box();
    if (!x || !y)
        return Num();
    return Num::take(Ref::steal(op(x.get(), y.get())));
}

PyObject* python_power(PyObject* a, PyObject* b) noexcept { return PyNumber_Power(a, b, Py_None); }

}  // namespace

Num add(const Num& a, const Num& b) noexcept
{
    if (a.is_int() && b.is_int()) {
        std::int64_t r = a.int_value() + b.int_value();
        if (Num::fits(r))
            return Num::integer(r);
    } else if (a.native() && b.native()) {
        return Num::real(a.as_double() + b.as_double());
    }
    return generic(PyNumber_Add, a, b);
}

Num sub(const Num& a, const Num& b) noexcept
{
    if (a.is_int() && b.is_int()) {
        std::int64_t r = a.int_value() - b.int_value();
        if (Num::fits(r))
            return Num::integer(r);
    } else if (a.native() && b.native()) {
        return Num::real(a.as_double() - b.as_double());
    }
    return generic(PyNumber_Subtract, a, b);
}

Num mul(const Num& a, const Num& b) noexcept
{
    if (a.is_int() && b.is_int()) {
        // The double estimate keeps the machine product from overflowing.
        if (std::fabs(a.as_double() * b.as_double()) < 0x1p62) {
            std::int64_t r = a.int_value() * b.int_value();
            if (Num::fits(r))
                return Num::integer(r);
        }
    } else if (a.native() && b.native()) {
        return Num::real(a.as_double() * b.as_double());
    }
    return generic(PyNumber_Multiply, a, b);
}

Num truediv(const Num& a, const Num& b) noexcept
{
    // Both operands are exact doubles, and IEEE division is correctly rounded, as the
    // interpreter's int and float division are. A zero divisor raises there.
    if (a.native() && b.native() && b.as_double() != 0.0)
        return Num::real(a.as_double() / b.as_double());
    return generic(PyNumber_TrueDivide, a, b);
}

Num power(const Num& a, const Num& b) noexcept
{
    if (a.is_int() && b.is_int() && b.int_value() >= 0 && b.int_value() < 64) {
        std::int64_t base = a.int_value();
        std::int64_t r = 1;
        bool fits = true;
        for (std::int64_t e = b.int_value(); e > 0 && fits; --e) {
            fits = std::fabs(static_cast<double>(r) * static_cast<double>(base)) < 0x1p62;
            if (fits) {
                r *= base;
                fits = Num::fits(r);
            }
        }
        if (fits)
            return Num::integer(r);
    }
    return generic(python_power, a, b);
}

namespace {

template <class T>
int ordered(T x, T y, int op) noexcept
{
    switch (op) {
    case Py_LT: return x < y;
    case Py_LE: return x <= y;
    case Py_EQ: return x == y;
    case Py_NE: return x != y;
    case Py_GT: return x > y;
    default: return x >= y;
    }
}

}  // namespace

int compare(const Num& a, const Num& b, int op) noexcept
{
    if (a.is_int() && b.is_int())
        return ordered(a.int_value(), b.int_value(), op);
    // An int of at most 2**53 converts exactly, so this is the interpreter's exact comparison
    // of an int with a float.
    if (a.native() && b.native())
        return ordered(a.as_double(), b.as_double(), op);
    if (!a.ok() || !b.ok())
        return -1;
    Ref x = a.box();
    Ref y = b.box();
    if (!x || !y)
        return -1;
    return compare(x.get(), y.get(), op);
}

bool round2_float(double x, double& out) noexcept
{
    double ax = std::fabs(x);
    if (!(ax < 1e13))
        return false;  // nan, inf and magnitudes where x * 100 is no longer an exact split
    if (ax < 1e-3) {
        out = std::copysign(0.0, x);
        return true;
    }
    // x * 100 == p + err exactly; the built-in rounds that exact value half to even, then
    // gives the double nearest to the two-decimal result, which is n / 100 correctly rounded.
    double p = x * 100.0;
    double err = std::fma(x, 100.0, -p);
    double n = std::nearbyint(p);
    double diff = p - n;
    if (diff == 0.5 && err > 0)
        n += 1;
    else if (diff == -0.5 && err < 0)
        n -= 1;
    out = std::copysign(n / 100.0, x);
    return true;
}

Num round2(Mod& m, const Num& x) noexcept
{
    if (!x.ok())
        return Num();
    PyObject* round = m.peek(G::round);
    if (!round)
        return Num();
    if (round == m.state().builtin_round.get()) {
        // int.__round__ with 2 digits gives the int itself.
        if (x.is_int())
            return Num::integer(x.int_value());
        double out;
        if (x.is_float() && round2_float(x.float_value(), out))
            return Num::real(out);
    }
    Ref fn = Ref::borrow(round);  // held: the call may rebind the global
    Ref value = x.box();
    if (!value)
        return Num();
    Ref two = Ref::steal(PyLong_FromLong(2));
    if (!two)
        return Num();
    return Num::take(call(fn.get(), value.get(), two.get()));
}

}  // namespace belvane
