// The live run's stake ladder over either arithmetic: the stake of each level (counter + 1)
// by the run's rule (common/live_run.hpp), with the progression's product as each arithmetic
// computes it. On the objects that is math.prod (the one in use) on a new list of
// prog[counter], ..., prog[0], as the run hands it; on the machine the same product of exact
// ints and floats, handing over where the kernel cannot follow.
#pragma once

#include "common/calls.hpp"
#include "common/live_run.hpp"
#include "odds/context.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace odds {

// IndexError where a level's stake needs prog[counter] past the last of its `levels` entries.
Step past_the_progression(Context& c, std::size_t levels) noexcept;

template <class A>
class LiveLadder;

template <>
class LiveLadder<bv::ObjectArithmetic> {
public:
    using A = bv::ObjectArithmetic;

    // `base_unit` and `progression`, the user's list, borrowed; `prod` the math.prod in use.
    LiveLadder(const A& arithmetic, PyObject* base_unit, PyObject* prod, Context& context) noexcept
        : a_(arithmetic), base_unit_(bv::Ref::borrow(base_unit)), prod_(prod), context_(context)
    {
    }

    // `progression` is the call's own checked copy. The reversed list is built whole slice by
    // slice, with a signal check between slices (millions of entries take long), so that a
    // signal handler never meets a list with empty slots.
    [[nodiscard]] Step init(PyObject* progression) noexcept
    {
        constexpr Py_ssize_t slice = 1 << 16;
        bv::Ref two = bv::Ref::steal(PyLong_FromLongLong(bv::appended_entry));
        bv::Ref reversed = bv::Ref::steal(PyList_New(static_cast<Py_ssize_t>(bv::appended_levels)));
        if (!two || !reversed)
            return Step::error;
        for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(bv::appended_levels); ++i)
            PyList_SET_ITEM(reversed.get(), i, Py_NewRef(two.get()));
        const Py_ssize_t n = PyList_GET_SIZE(progression);
        for (Py_ssize_t to = n; to > 0; to -= slice) {
            if (to < n && context_.check_signals() < 0)
                return Step::error;
            bv::Ref part = bv::Ref::steal(PyList_GetSlice(progression, std::max<Py_ssize_t>(0, to - slice), to));
            if (!part || PyList_Reverse(part.get()) < 0
                || PyList_SetSlice(reversed.get(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, part.get()) < 0)
                return Step::error;
        }
        reversed_prog_ = std::move(reversed);
        return Step::ok;
    }

    // The stake at counter k - 1, or the run's exception (an IndexError past the progression).
    [[nodiscard]] Step stake(std::size_t k, bv::Ref& out) const noexcept
    {
        if (k == 0)
            return bv::base_stake(a_, base_unit_, out);
        return bv::live_stake(
            a_, base_unit_,
            [&](bv::Ref& product) {
                const Py_ssize_t levels = PyList_GET_SIZE(reversed_prog_.get());
                if (k > static_cast<std::size_t>(levels))
                    return past_the_progression(context_, static_cast<std::size_t>(levels));
                // A long progression's products can take long.
                if (context_.check_signals() < 0)
                    return Step::error;
                const auto from = levels - static_cast<Py_ssize_t>(k);
                bv::Ref entries = bv::Ref::steal(PyList_GetSlice(reversed_prog_.get(), from, levels));
                return A::of(entries ? bv::call(prod_, entries.get()) : bv::Ref(), product);
            },
            out);
    }

private:
    const A a_;
    bv::Ref base_unit_;
    PyObject* prod_;
    bv::Ref reversed_prog_;  // the progression, then 1000 entries 2, from the last to the first
    Context& context_;
};

template <>
class LiveLadder<bv::MachineArithmetic> {
public:
    using A = bv::MachineArithmetic;

    LiveLadder(const A& arithmetic, Amount base_unit, Context& context) noexcept
        : a_(arithmetic), base_unit_(base_unit), context_(context)
    {
    }

    // `progression` is the call's own checked list, borrowed; its entries are read as the levels
    // that need them are asked for, so that a long progression costs only the levels a run
    // climbs.
    [[nodiscard]] Step init(PyObject* progression) noexcept
    {
        progression_ = progression;
        entries_ = static_cast<std::size_t>(PyList_GET_SIZE(progression));
        return Step::ok;
    }

    // Entry i of the progression the run climbs, the appended entries included: Step::bail where
    // it is not an exact int or float that a double holds.
    [[nodiscard]] Step entry(std::size_t i, Amount& out) noexcept
    {
        if (i >= entries_) {
            out = {static_cast<double>(bv::appended_entry), true};
            return Step::ok;
        }
        // The call's own list, which no other code sees: a float or an int of one digit is read
        // as it is, also where a walk on machine numbers runs without the interpreter's lock; any
        // other entry is read with the lock (a large int's conversion may raise and clear).
        PyObject* item = PyList_GET_ITEM(progression_, static_cast<Py_ssize_t>(i));
        bool exact = false;
        if (PyFloat_CheckExact(item)
            || (PyLong_CheckExact(item) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))))
            exact = bv::as_amount(item, out);
        else
            context_.with_lock([&] { exact = bv::as_amount(item, out); });
        return exact ? Step::ok : Step::bail;
    }

    // The number of levels, the base one included: the entries, the appended ones, and the base.
    std::size_t levels() const noexcept { return entries_ + bv::appended_levels + 1; }

    // The stake at counter k - 1, asked for in the order of k from 0.
    //
    // math.prod takes the entries from prog[counter] down, so the ints above the last entry that
    // is not an int come first, and their product is the same exact int in any order, or fails
    // alike: each partial product divides it, and a double holds every divisor of an int it
    // holds. So that product is carried from level to level, and only the entries from the last
    // one that is not an int down are multiplied again.
    [[nodiscard]] Step stake(std::size_t k, Amount& out)
    {
        if (k == 0)
            return bv::base_stake(a_, base_unit_, out);
        return bv::live_stake(
            a_, base_unit_,
            [&](Amount& product) {
                if (k >= levels())
                    return past_the_progression(context_, levels() - 1);
                Amount newest;
                Step s = entry(k - 1, newest);
                if (s != Step::ok)
                    return s;
                if (newest.integral) {
                    if (!mul(ints_product_, newest, ints_product_))
                        return Step::bail;
                } else {
                    last_float_ = k;  // prog[k - 1], from here down multiplied again at every level
                    ints_product_ = {1, true};
                }
                product = ints_product_;
                for (std::size_t i = last_float_; i-- > 0;) {
                    Amount e;
                    if (context_.machine_step() < 0)
                        return Step::error;
                    if ((s = entry(i, e)) != Step::ok)
                        return s;
                    if (!mul(product, e, product))
                        return Step::bail;
                }
                return Step::ok;
            },
            out);
    }

private:
    const A a_;
    const Amount base_unit_;
    PyObject* progression_ = nullptr;
    std::size_t entries_ = 0;
    std::size_t last_float_ = 0;    // prog[last_float_ - 1] is the highest entry so far that is not an int
    Amount ints_product_{1, true};  // the product of the ints above it, up to the highest level computed
    Context& context_;              // a long progression's products can take long
};

}  // namespace odds
