// Belvane_Percentage: the chance in percent of reaching the goal, as the share of 10000
// simulated runs that end with "yes".
#include "strategy/pyutil.hpp"
#include "strategy/simulation/estimators.hpp"

namespace belvane {
namespace {

constexpr std::int64_t repetition = 10000;

// Belvane_Simulator(base_unit, initial_balance, goal, max_loss) == "yes", looked up now. The
// module's own simulator answers "yes" or "no", whose equality with "yes" is a plain bool; a
// replacement's answer is compared by the interpreter.
Ref run_reached_goal(Mod& m, Runs& runs, PyObject* const (&run_args)[4]) noexcept
{
    PyObject* fn = m.peek(G::Belvane_Simulator);
    if (!fn)
        return {};
    if (m.is_own(fn, bv::fastcall_entry(Belvane_Simulator))) {
        int reached = simulate_run(m, runs, run_args[0], run_args[1], run_args[2], run_args[3]);
        return reached < 0 ? Ref() : Ref::borrow(reached ? Py_True : Py_False);
    }
    Ref fn_ref = Ref::borrow(fn);
    Ref answer = call(fn_ref.get(), run_args[0], run_args[1], run_args[2], run_args[3]);
    if (!answer)
        return {};
    return Ref::steal(PyObject_RichCompare(answer.get(), m.str(S::yes), Py_EQ));
}

}  // namespace

Ref success_percentage(Mod& m, Interrupts& interrupts, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, PyObject*, PyObject* already_checked) noexcept
{
    int quiet = PyObject_IsTrue(already_checked);
    if (quiet < 0)
        return {};
    if (!quiet) {
        Ref print = m.global(G::print);
        if (!print || !call(print.get(), m.str(S::probability_notice)))
            return {};
    }
    // result += outcome at each run. While every outcome is a bool, result is the int that
    // counts the true ones, kept as `yes`; the first outcome of another type is added to it
    // as an object, and so is every later one.
    std::int64_t yes = 0;
    Num result;
    bool counting = true;
    PyObject* const run_args[4] = {base_unit, initial_balance, goal, max_loss};
    Runs runs{interrupts};
    for (std::int64_t i = 0; i < repetition; ++i) {
        if (interrupts.tick() < 0)
            return {};
        Ref outcome = run_reached_goal(m, runs, run_args);
        if (!outcome)
            return {};
        PyObject* o = outcome.get();
        if (counting && (o == Py_True || o == Py_False)) {
            yes += o == Py_True;
            continue;
        }
        if (counting) {
            counting = false;
            result = Num::integer(yes);
        }
        result = add(result, Num::of(o));
        if (!result.ok())
            return {};
    }
    if (counting)
        result = Num::integer(yes);
    return round2(m, truediv(mul(result, Num::integer(100)), Num::integer(repetition))).box();
}

PyObject* Belvane_Percentage(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                           "username",  "already_checked", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Percentage", keywords);
    PyObject* buffer[6];
    PyObject* const* a = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!a)
        return nullptr;
    Mod m(module);
    Interrupts interrupts;
    return success_percentage(m, interrupts, a[0], a[1], a[2], a[3], a[4], a[5]).release();
}

}  // namespace belvane
