// A Python number as the modules compute with it: an Amount (common/amount.hpp) while its
// value is one, the object itself otherwise. Each operation computes on the machine where the
// kernel gives the interpreter's result, and hands over to the interpreter's own operator on
// the objects everywhere else, so that a Num computes what the same Python expression does,
// its errors included.
#pragma once

#include "common/amount.hpp"

#include <cstdint>

namespace bv {

class Num {
public:
    enum class Kind : std::uint8_t { Int, Float, Object, Error };

    Num() noexcept : kind_(Kind::Error) {}
    // A whole number that a double holds exactly.
    static Num integer(std::int64_t value) noexcept { return native({static_cast<double>(value), true}); }
    static Num real(double value) noexcept { return native({value, false}); }
    static Num native(Amount a) noexcept
    {
        Num n;
        n.kind_ = a.integral ? Kind::Int : Kind::Float;
        n.a_ = a;
        return n;
    }
    // A view of a borrowed object.
    static Num of(PyObject* obj) noexcept
    {
        Num n;
        if (as_amount(obj, n.a_)) {
            n.kind_ = n.a_.integral ? Kind::Int : Kind::Float;
        } else {
            n.kind_ = Kind::Object;
            n.obj_ = Ref::borrow(obj);
        }
        return n;
    }
    // From a new reference; a null reference (a failed call) gives an error Num.
    static Num take(Ref obj) noexcept { return obj ? of(obj.get()) : Num(); }

    Num(Num&&) noexcept = default;
    Num& operator=(Num&&) noexcept = default;
    Num copy() const noexcept
    {
        Num n;
        n.kind_ = kind_;
        n.a_ = a_;
        n.obj_ = obj_.copy();
        return n;
    }

    bool ok() const noexcept { return kind_ != Kind::Error; }
    bool is_int() const noexcept { return kind_ == Kind::Int; }
    bool native() const noexcept { return kind_ == Kind::Int || kind_ == Kind::Float; }
    // The machine value of a native Num.
    Amount amount() const noexcept { return a_; }

    // The Python object (a new reference); null with an exception for an error Num.
    Ref box() const noexcept
    {
        switch (kind_) {
        case Kind::Int:
        case Kind::Float: return Ref::steal(amount_object(a_));
        case Kind::Object: return obj_.copy();
        case Kind::Error: break;
        }
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "an amount was used after its computation failed");
        return {};
    }

private:
    Kind kind_;
    Amount a_{0, true};
    Ref obj_;
};

inline Num copy_of(const Num& n) noexcept { return n.copy(); }

namespace number_detail {

using Exact = bool (*)(Amount, Amount, Amount&) noexcept;

inline PyObject* python_power(PyObject* a, PyObject* b) noexcept { return PyNumber_Power(a, b, Py_None); }

// a <op> b: on the machine where the kernel can, else the interpreter's operator.
inline Num apply(Exact exact, binaryfunc op, const Num& a, const Num& b) noexcept
{
    if (a.native() && b.native()) {
        Amount out;
        if (exact(a.amount(), b.amount(), out))
            return Num::native(out);
    }
    if (!a.ok() || !b.ok())
        return Num();
    Ref x = a.box();
    Ref y = b.box();
    if (!x || !y)
        return Num();
    return Num::take(Ref::steal(op(x.get(), y.get())));
}

}  // namespace number_detail

// The interpreter's binary operators: a + b, a - b, a * b, a / b, a ** b.
inline Num add(const Num& a, const Num& b) noexcept { return number_detail::apply(add, PyNumber_Add, a, b); }
inline Num sub(const Num& a, const Num& b) noexcept { return number_detail::apply(sub, PyNumber_Subtract, a, b); }
inline Num mul(const Num& a, const Num& b) noexcept { return number_detail::apply(mul, PyNumber_Multiply, a, b); }
inline Num truediv(const Num& a, const Num& b) noexcept
{
    return number_detail::apply(truediv, PyNumber_TrueDivide, a, b);
}
inline Num power(const Num& a, const Num& b) noexcept
{
    return number_detail::apply(power, number_detail::python_power, a, b);
}

// The truth of a comparison as an `if` sees it: 1, 0, or -1 with an exception.
inline int compare(const Num& a, const Num& b, int op) noexcept
{
    if (a.native() && b.native())
        return compare(a.amount(), b.amount(), op);
    if (!a.ok() || !b.ok())
        return -1;
    Ref x = a.box();
    Ref y = b.box();
    if (!x || !y)
        return -1;
    Ref result = Ref::steal(PyObject_RichCompare(x.get(), y.get(), op));
    return result ? PyObject_IsTrue(result.get()) : -1;
}

// round(x, 2) with the callable `round` (borrowed); `builtin_round` is the built-in, whose
// result on a native amount the kernel computes.
inline Num round2(const Num& x, PyObject* round, PyObject* builtin_round) noexcept
{
    if (!x.ok())
        return Num();
    if (round == builtin_round && x.native()) {
        Amount out;
        if (round2(x.amount(), out))
            return Num::native(out);
    }
    Ref value = x.box();
    return value ? Num::take(call_round2(round, value.get())) : Num();
}

}  // namespace bv
