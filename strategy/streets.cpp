// top_ten_streets ranks street counts; get_flat_numbers_from_streets expands streets into the
// roulette numbers to bet on.
#include "strategy/streets.hpp"

#include "common/signal_ticker.hpp"
#include "strategy/callables.hpp"
#include "strategy/module_arithmetic.hpp"
#include "strategy/pyutil.hpp"

namespace belvane {
namespace {

// The sort key of top_ten_streets: a street count pair's count.
PyObject* count_of(PyObject*, PyObject* pair) noexcept
{
    // Indexing goes through the object protocol, so a pair can be any object that answers `[1]`; a
    // null return carries the exception out through the sort.
    Ref one = Ref::steal(PyLong_FromLong(1));
    return one ? PyObject_GetItem(pair, one.get()) : nullptr;
}

// A function object made from this keeps a pointer to it, so it has to outlive them all, hence
// namespace scope.
PyMethodDef count_key_def = {"<lambda>", count_of, METH_O, nullptr};

Ref top_ten_streets_impl(Mod& m, PyObject* dictionnary) noexcept
{
    Ref pairs = call_method(dictionnary, m.str(S::items));
    if (!pairs)
        return {};
    // sorted(pairs, key=lambda x: x[1], reverse=True): stable, so equal counts keep the
    // dictionary's order.
    Ref sorted = m.global(G::sorted);
    // The names pair up by position with the last two values of the call below: key with
    // count_key, reverse with True.
    Ref kwnames = Ref::steal(PyTuple_Pack(2, m.str(S::key), m.str(S::reverse)));
    if (!sorted || !kwnames)
        return {};
    Ref ranked = call_kw(sorted.get(), kwnames.get(), pairs.get(), m.state().count_key.get(), Py_True);
    if (!ranked)
        return {};
    Ref ten = Ref::steal(PyLong_FromLong(10));
    // The slice `[:10]`: with 4 pairs it yields all 4, with none an empty list.
    Ref first_ten = Ref::steal(ten ? PySlice_New(nullptr, ten.get(), nullptr) : nullptr);
    if (!first_ten)
        return {};
    Ref top_10_streets = Ref::steal(PyObject_GetItem(ranked.get(), first_ten.get()));
    if (!top_10_streets)
        return {};

    Ref top_10_street_numbers = Ref::steal(PyList_New(0));
    Ref it = Ref::steal(PyObject_GetIter(top_10_streets.get()));
    if (!top_10_street_numbers || !it)
        return {};
    while (Ref pair = Ref::steal(PyIter_Next(it.get()))) {
        Ref street_count[2];
        if (unpack(pair.get(), street_count, 2) < 0
            || PyList_Append(top_10_street_numbers.get(), street_count[0].get()) < 0)
            return {};
    }
    // PyIter_Next returns null both at the end and on an exception; only this test keeps a failed
    // iteration from passing as a shorter list.
    if (PyErr_Occurred())
        return {};
    return top_10_street_numbers;
}

// Streets keep their order and repeats: a street listed twice adds its three numbers twice. On a
// failure the partial list is dropped.
Ref get_flat_numbers_from_streets_impl(PyObject* street_list) noexcept
{
    Ref flat_numbers = Ref::steal(PyList_New(0));
    Ref it = Ref::steal(PyObject_GetIter(street_list));
    if (!flat_numbers || !it)
        return {};
    const Num one = Num::integer(1), three = Num::integer(3);
    // A list of millions of streets stops at Ctrl-C.
    bv::SignalTicker<256> interrupts;
    while (Ref street = Ref::steal(PyIter_Next(it.get()))) {
        if (interrupts.tick() < 0)
            return {};
        Num s = Num::of(street.get());
        for (std::int64_t k = 1; k <= 3; ++k) {
            // Street 5 gives (5 - 1) * 3 + k, that is 13, 14 and 15. A failure in any step is
            // looked for once, on the boxed number.
            Ref number = add(mul(sub(s, one), three), Num::integer(k)).box();
            if (!number || PyList_Append(flat_numbers.get(), number.get()) < 0)
                return {};
        }
    }
    if (PyErr_Occurred())
        return {};
    return flat_numbers;
}

}  // namespace

// No self object is bound, as count_of ignores its first argument.
Ref count_key() noexcept { return Ref::steal(PyCFunction_NewEx(&count_key_def, nullptr, nullptr)); }

PyObject* top_ten_streets(PyObject* module, PyObject* dictionnary) noexcept
{
    Mod m(module);
    return top_ten_streets_impl(m, dictionnary).release();
}

PyObject* get_flat_numbers_from_streets(PyObject*, PyObject* street_list) noexcept
{
    return get_flat_numbers_from_streets_impl(street_list).release();
}

Ref choose_top_streets(Mod& m, PyObject* counter) noexcept
{
    // Looked up at each call, so a replacement put in the module's globals is the one that runs.
    Ref fn = m.global(G::top_ten_streets);
    return fn ? call(fn.get(), counter) : Ref();
}

Ref flat_numbers_of(Mod& m, PyObject* streets) noexcept
{
    Ref fn = m.global(G::get_flat_numbers_from_streets);
    return fn ? call(fn.get(), streets) : Ref();
}

}  // namespace belvane
