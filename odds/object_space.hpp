// What the chains on the Python objects themselves share: a run state's key, its hash and its
// sameness, and round(x, 2) through the callable in use.
#pragma once

#include "common/ref.hpp"
#include "common/round2_call.hpp"
#include "odds/chain.hpp"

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

// round(x, 2) with the `round` in use (borrowed): a new reference, or null with its exception.
class Round2 {
public:
    explicit Round2(PyObject* round) noexcept : round_(round) {}

    bv::Ref operator()(PyObject* x) const noexcept { return bv::call_round2(round_, x); }

private:
    PyObject* round_;
};

}  // namespace odds
