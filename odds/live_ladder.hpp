// The live run's stake ladder over either arithmetic: the stake of each level (counter + 1)
// by the run's rule (common/live_run.hpp), with the progression's product as each arithmetic
// computes it. On the objects that is math.prod (the one in use) on a new list of
// prog[counter], ..., prog[0], as the run hands it; on the machine the same product of exact
// ints and floats, handing over where the kernel cannot follow.
#pragma once

#include "common/calls.hpp"
#include "common/live_run.hpp"
#include "odds/walk/chain.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace odds {

// IndexError where a level's stake needs prog[counter] past the last of its `levels` entries.
Step past_the_progression(std::size_t levels) noexcept;

template <class A>
class LiveLadder;

template <>
class LiveLadder<bv::ObjectArithmetic> {
public:
    using A = bv::ObjectArithmetic;

    // `base_unit` and `progression`, the user's list, borrowed; `prod` the math.prod in use.
    LiveLadder(const A& arithmetic, PyObject* base_unit, PyObject* prod) noexcept
        : a_(arithmetic), base_unit_(bv::Ref::borrow(base_unit)), prod_(prod)
    {
    }

    // `progression` is the call's own checked copy. The reversed list is built whole slice by
    // slice, with a signal check between slices (millions of entries take long), so that a
    // signal handler never meets a list with empty slots.
    [[nodiscard]] Step init(PyObject* progression) noexcept
    {
        constexpr Py_ssize_t slice = 1 << 16;
        bv::Ref two = bv::Ref::steal(PyLong_FromLong(2));
        bv::Ref reversed = bv::Ref::steal(PyList_New(static_cast<Py_ssize_t>(bv::appended_levels)));
        if (!two || !reversed)
            return Step::error;
        for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(bv::appended_levels); ++i)
            PyList_SET_ITEM(reversed.get(), i, Py_NewRef(two.get()));
        const Py_ssize_t n = PyList_GET_SIZE(progression);
        for (Py_ssize_t to = n; to > 0; to -= slice) {
            if (to < n && PyErr_CheckSignals() < 0)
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
                    return past_the_progression(static_cast<std::size_t>(levels));
                // A long progression's products can take long.
                if (PyErr_CheckSignals() < 0)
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
};

template <>
class LiveLadder<bv::MachineArithmetic> {
public:
    using A = bv::MachineArithmetic;

    LiveLadder(const A& arithmetic, Amount base_unit, Interrupts& interrupts) noexcept
        : a_(arithmetic), base_unit_(base_unit), interrupts_(interrupts)
    {
    }

    // Step::bail where an entry is not an exact int or float that a double holds; Step::error at
    // a signal (Ctrl-C) over a long progression.
    [[nodiscard]] Step init(PyObject* progression)
    {
        const Py_ssize_t n = PyList_GET_SIZE(progression);
        entries_.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (interrupts_.machine.tick() < 0)
                return Step::error;
            Amount entry;
            if (!bv::as_amount(PyList_GET_ITEM(progression, i), entry))
                return Step::bail;
            entries_.push_back(entry);
        }
        ints_from_ = entries_.size();
        while (ints_from_ > 0 && entries_[ints_from_ - 1].integral)
            --ints_from_;
        return Step::ok;
    }

    // The stake at counter k - 1, asked for in the order of k from 0.
    //
    // math.prod takes the entries from prog[counter] down, so the ints above the last entry that
    // is not an int come first (the appended 2s among them), and their product is the same exact
    // int in any order, or fails alike: each partial product divides it, and a double holds
    // every divisor of an int it holds. So that product is carried from level to level, and
    // only the entries from that last one down are multiplied again.
    [[nodiscard]] Step stake(std::size_t k, Amount& out)
    {
        if (k == 0)
            return bv::base_stake(a_, base_unit_, out);
        return bv::live_stake(
            a_, base_unit_,
            [&](Amount& product) {
                const std::size_t levels = entries_.size() + bv::appended_levels;
                if (k > levels)
                    return past_the_progression(levels);
                product = {1, true};
                std::size_t below = k;  // the entries still to multiply, from below - 1 down
                if (k - 1 >= ints_from_) {
                    if (!mul(ints_product_, entry(k - 1), ints_product_))
                        return Step::bail;
                    product = ints_product_;
                    below = ints_from_;
                }
                for (std::size_t i = below; i-- > 0;) {
                    if (interrupts_.machine.tick() < 0)
                        return Step::error;
                    if (!mul(product, entry(i), product))
                        return Step::bail;
                }
                return Step::ok;
            },
            out);
    }

private:
    Amount entry(std::size_t i) const noexcept { return i < entries_.size() ? entries_[i] : Amount{2, true}; }

    const A a_;
    const Amount base_unit_;
    std::vector<Amount> entries_;
    std::size_t ints_from_ = 0;     // prog[ints_from_] and every entry after it are ints
    Amount ints_product_{1, true};  // their product up to the highest level computed
    Interrupts& interrupts_;        // a long progression's entries and products can take long
};

}  // namespace odds
