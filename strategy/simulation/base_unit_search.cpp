// Belvane_Optimal_Base_Unit: the host's candidate base unit with the best estimated chance of
// reaching the goal; a candidate that does not fit the goal, the balance and the loss limit
// scores 0.0 without an estimate, and ties go to the first in the host's order.
#include "strategy/host.hpp"
#include "strategy/pyutil.hpp"
#include "strategy/simulation/estimators.hpp"

namespace belvane {
namespace {

// base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss
int admissible(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) noexcept
{
    // Stops at the first bound that fails or raises, as Python's `and` does, so later comparisons
    // never run. With base_unit 5, goal 10, balance 100 and max_loss 3 the answers are 1, 1, 0,
    // and the result is 0.
    for (PyObject* bound : {goal, initial_balance, max_loss}) {
        int fits = compare(base_unit, bound, Py_LE);
        if (fits <= 0)
            return fits;
    }
    return 1;
}

// Belvane_Percentage(base_unit, initial_balance, goal, max_loss, username, True), looked up now.
Ref estimate(Mod& m, Interrupts& interrupts, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
             PyObject* max_loss, PyObject* username) noexcept
{
    PyObject* already_checked = Py_True;
    // Looked up for each admissible candidate, so a global rebound during the search counts from
    // the next estimate on.
    PyObject* fn = m.peek(G::Belvane_Percentage);
    if (!fn)
        return {};
    // The direct call skips argument binding and lets the estimate share this search's signal
    // counter.
    if (m.is_own(fn, bv::fastcall_entry(Belvane_Percentage)))
        return success_percentage(m, interrupts, base_unit, initial_balance, goal, max_loss, username, already_checked);
    // Holds the function through the call, which may rebind the global and drop its last other
    // reference.
    Ref fn_ref = Ref::borrow(fn);
    return call(fn_ref.get(), base_unit, initial_balance, goal, max_loss, username, already_checked);
}

}  // namespace

PyObject* Belvane_Optimal_Base_Unit(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"casino", "table",    "currency", "initial_balance",
                                           "goal",   "max_loss", "username", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Optimal_Base_Unit", keywords);
    PyObject* buffer[7];
    PyObject* const* a = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!a)
        return nullptr;
    PyObject *casino = a[0], *table = a[1], *currency = a[2], *initial_balance = a[3], *goal = a[4], *max_loss = a[5],
             *username = a[6];
    Mod m(module);

    Ref print = m.global(G::print);
    if (!print || !call(print.get(), m.str(S::base_unit_notice)))
        return nullptr;
    // Runs parallel to base_units: the score at position i belongs to candidate i.
    Ref percentages = Ref::steal(PyList_New(0));
    if (!percentages)
        return nullptr;
    Ref base_units = host::get_base_units(m, casino, table, currency);
    if (!base_units)
        return nullptr;

    // The same object is iterated here and indexed at the end, so it must support both, in the
    // same order.
    Ref candidates = Ref::steal(PyObject_GetIter(base_units.get()));
    if (!candidates)
        return nullptr;
    Interrupts interrupts;
    while (Ref base_unit = Ref::steal(PyIter_Next(candidates.get()))) {
        if (interrupts.tick() < 0)
            return nullptr;
        int fits = admissible(base_unit.get(), initial_balance, goal, max_loss);
        if (fits < 0)
            return nullptr;
        // A refused candidate still gets an entry; skipping it would shift the later scores
        // against their candidates.
        Ref score = fits ? estimate(m, interrupts, base_unit.get(), initial_balance, goal, max_loss, username)
                         : Ref::steal(PyFloat_FromDouble(0.0));
        if (!score || PyList_Append(percentages.get(), score.get()) < 0)
            return nullptr;
    }
    // The loop ends on null both when the candidates run out and when the iterator raises; this
    // check separates the two.
    if (PyErr_Occurred())
        return nullptr;

    Ref max = m.global(G::max);
    if (!max)
        return nullptr;
    // With no candidates the list is empty, and the built-in max raises ValueError here.
    Ref max_percentage = call(max.get(), percentages.get());
    if (!max_percentage)
        return nullptr;
    // list.index returns the first equal entry: scores 0.0, 41.5, 41.5 give index 1. If every
    // candidate was refused, all scores are 0.0 and the first candidate is returned with 0.0.
    Ref index = call_method(percentages.get(), m.str(S::index), max_percentage.get());
    if (!index)
        return nullptr;
    Ref chosen = Ref::steal(PyObject_GetItem(base_units.get(), index.get()));
    if (!chosen)
        return nullptr;
    // The tuple takes its own references, so the local ones can be released on return.
    return PyTuple_Pack(2, chosen.get(), max_percentage.get());
}

}  // namespace belvane
