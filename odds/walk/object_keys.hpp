// What the chains on the Python objects themselves share: a run state's key, its hash and its
// sameness.
#pragma once

#include "common/ref.hpp"
#include "odds/walk/chain.hpp"

#include <cstdint>

namespace odds {

// A run state on objects: the balance, the balance that the reset test compares with (the
// simulated run's highest balance, the live run's last_balance), and the level (the simulated
// run's Level, the live run's counter).
struct ObjectKey {
    bv::Ref balance;
    bv::Ref reference;
    std::int32_t level = 0;

    ObjectKey() noexcept = default;
    ObjectKey(ObjectKey&&) noexcept = default;
    ObjectKey& operator=(ObjectKey&&) noexcept = default;
    // The solver keeps its own copy of every state.
    ObjectKey(const ObjectKey& other) noexcept
        : balance(other.balance.copy()), reference(other.reference.copy()), level(other.level)
    {
    }
};

inline Step object_key_hash(const ObjectKey& k, std::uint64_t& out) noexcept
{
    Py_hash_t b = PyObject_Hash(k.balance.get());
    Py_hash_t r = b == -1 ? -1 : PyObject_Hash(k.reference.get());
    if (r == -1)
        return Step::error;
    out = state_hash(static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(r),
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(k.level)));
    return Step::ok;
}

// Equal values of different types may not behave alike, so one state has one type.
inline Step object_keys_same(const ObjectKey& a, const ObjectKey& b, bool& out) noexcept
{
    out = false;
    if (a.level != b.level || Py_TYPE(a.balance.get()) != Py_TYPE(b.balance.get())
        || Py_TYPE(a.reference.get()) != Py_TYPE(b.reference.get()))
        return Step::ok;
    int eq = PyObject_RichCompareBool(a.balance.get(), b.balance.get(), Py_EQ);
    if (eq > 0)
        eq = PyObject_RichCompareBool(a.reference.get(), b.reference.get(), Py_EQ);
    if (eq < 0)
        return Step::error;
    out = eq;
    return Step::ok;
}

// The keys of a chain on the objects, for its space: the balance, the reference and the level
// of a state, a new state, the final balance as a float, the hash and the sameness.
struct ObjectKeys {
    using Key = ObjectKey;
    static constexpr auto signals = &Context::object_step;

    static const bv::Ref& balance(const Key& k) noexcept { return k.balance; }
    static const bv::Ref& reference(const Key& k) noexcept { return k.reference; }
    static std::int32_t level(const Key& k) noexcept { return k.level; }
    static Key make(bv::Ref balance, bv::Ref reference, std::int32_t level) noexcept
    {
        Key k;
        k.balance = std::move(balance);
        k.reference = std::move(reference);
        k.level = level;
        return k;
    }
    // As the interpreter computes probability * balance: an int beyond the floats raises
    // OverflowError.
    static Step as_double(const bv::Ref& balance, double& out) noexcept
    {
        out = PyFloat_AsDouble(balance.get());
        return out == -1.0 && PyErr_Occurred() ? Step::error : Step::ok;
    }
    static Step hash(const Key& k, std::uint64_t& out) noexcept { return object_key_hash(k, out); }
    static Step same(const Key& a, const Key& b, bool& out) noexcept { return object_keys_same(a, b, out); }
};

}  // namespace odds
