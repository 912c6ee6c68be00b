// Amounts as the interpreter computes them. A Num is a Python number: native (a machine
// integer or double) while it is an exact int of at most 2**53 in magnitude or an exact
// float, and a Python object otherwise. Native operations give exactly what the interpreter's
// operators give on those values (an int stays an int, `/` gives a float); everything else,
// and every operation whose native result would leave that range, goes through the
// interpreter's own operators.
#pragma once

#include "strategy/module.hpp"

#include <cstdint>

namespace belvane {

class Num {
public:
    enum class Kind : std::uint8_t { Int, Float, Object, Error };

    Num() noexcept : kind_(Kind::Error) {}
    static Num integer(std::int64_t value) noexcept;  // |value| <= 2**53
    static Num real(double value) noexcept
    {
        Num n;
        n.kind_ = Kind::Float;
        n.f_ = value;
        return n;
    }
    // A view of a borrowed object.
    static Num of(PyObject* obj) noexcept;
    // From a new reference; a null reference (a failed call) gives an error Num.
    static Num take(Ref obj) noexcept;

    Num(Num&&) noexcept = default;
    Num& operator=(Num&&) noexcept = default;
    Num copy() const noexcept;

    Kind kind() const noexcept { return kind_; }
    bool ok() const noexcept { return kind_ != Kind::Error; }
    bool is_int() const noexcept { return kind_ == Kind::Int; }
    bool is_float() const noexcept { return kind_ == Kind::Float; }
    bool native() const noexcept { return kind_ == Kind::Int || kind_ == Kind::Float; }
    std::int64_t int_value() const noexcept { return i_; }
    double float_value() const noexcept { return f_; }
    // A native value as the interpreter converts it for mixed arithmetic; exact.
    double as_double() const noexcept { return kind_ == Kind::Int ? static_cast<double>(i_) : f_; }

    // The Python object (a new reference); null with an exception for an error Num.
    Ref box() const noexcept;

    static constexpr std::int64_t exact_limit = std::int64_t(1) << 53;
    static bool fits(std::int64_t v) noexcept { return v >= -exact_limit && v <= exact_limit; }

private:
    Kind kind_;
    union {
        std::int64_t i_ = 0;
        double f_;
    };
    Ref obj_;
};

// The interpreter's binary operators: a + b, a - b, a * b, a / b, a ** b.
Num add(const Num& a, const Num& b) noexcept;
Num sub(const Num& a, const Num& b) noexcept;
Num mul(const Num& a, const Num& b) noexcept;
Num truediv(const Num& a, const Num& b) noexcept;
Num power(const Num& a, const Num& b) noexcept;

// The truth of a comparison as an `if` sees it: 1, 0, or -1 with an exception.
int compare(const Num& a, const Num& b, int op) noexcept;

// round(x, 2) with `round` looked up as a global, as the callables use it.
Num round2(Mod& m, const Num& x) noexcept;

// round(x, 2) of the built-in for a float; false where the fast form does not apply (the
// caller then asks the built-in itself).
bool round2_float(double x, double& out) noexcept;

}  // namespace belvane
