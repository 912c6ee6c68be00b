// belvane_odds: the exact odds of the strategy's runs, where the Belvane module only estimates
// them. The simulated run (Belvane_Simulator) and the live run (Belvane_Strategy) are finite
// Markov chains; this module solves each over the states the run can reach, every state computed
// with the run's own arithmetic, and gives the Wilson interval that goes with an estimate.
#include "common/arguments.hpp"
#include "common/calls.hpp"
#include "common/module_function.hpp"
#include "common/ref.hpp"
#include "odds/inputs.hpp"
#include "odds/lattice/solve.hpp"
#include "odds/live_odds.hpp"
#include "odds/module_state.hpp"
#include "odds/results.hpp"
#include "odds/walk/simulated_chain.hpp"
#include "odds/wilson.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace odds {
namespace {

using bv::Ref;

const Field odds_fields[] = {
    {"chance", "the probability that the run reaches its goal"},
    {"expected_balance", "the expected final balance"},
    {"expected_balance_if_missed", "the expected final balance of the runs that miss the goal (nan when none can)"},
    {"expected_spins", "the expected number of spins"},
    {"states",
     "the number of run states solved: the lattice's states where it solves, else the distinct "
     "states reached, final ones included"},
    {nullptr, nullptr},
};

const char odds_doc[] = "The exact odds of one simulated run.";

// ---- the chain ----

const char* const amount_names[] = {"base_unit", "initial_balance", "goal", "max_loss"};

// argv: the four amounts, then hit_probability and max_states, each null when not given. The
// lattice solves where it can follow the run, unless `solvers` asks for another.
int outcome(PyObject* module, const char* fname, PyObject* const* argv, bool balances, Solvers solvers,
            Outcome& out) noexcept
{
    ModuleState& st = state_of(module);
    PyObject* const* amounts = argv;
    for (int i = 0; i < 4; ++i)
        if (check_real(st, fname, amount_names[i], amounts[i]) < 0)
            return -1;
    double p;
    std::size_t limit;
    if (check_base_unit(fname, amounts[0]) < 0 || hit_probability_of(st, fname, argv[4], p) < 0
        || state_limit_of(fname, argv[5], limit) < 0)
        return -1;
    // The simulator's `round` is the built-in one, whatever stands under that name now.
    Ref keep_round = current_round(st);
    if (!keep_round)
        return -1;
    PyObject* round = keep_round.get();

    Amount native[4];
    // Machine rounding stands for the built-in round only.
    bool fast = round == st.round.get();
    for (int i = 0; i < 4 && fast; ++i)
        fast = bv::as_amount(amounts[i], native[i]);
    Interrupts interrupts;
    if (fast && solvers != Solvers::walk) {
        Step s = lattice_simulated(native, round, p, limit, balances, solvers, interrupts, out);
        if (s != Step::bail)
            return s == Step::ok ? 0 : -1;
    }
    limit = std::min(limit, walk_states);
    Step s = solve_fast_or_generic(
        st.buffers, limit, fast,
        [&](NativeBuffers& buffers) { return solve_native(native, round, p, buffers, interrupts, out); },
        [&] { return solve_objects(amounts, round, p, limit, balances, interrupts, out); });
    return s == Step::ok ? 0 : -1;
}

// The four amounts by position or name, then hit_probability and max_states by name only.
const char* const chance_keywords[] = {"base_unit",       "initial_balance", "goal", "max_loss",
                                       "hit_probability", "max_states",      nullptr};

// A call of exact_chance or run_odds: its arguments bound, then the chain solved; the final
// balances are read only where `balances` asks for them.
int solve_call(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
               bool balances, Outcome& o, Solvers solvers = Solvers::any) noexcept
{
    PyObject* buffer[6];
    PyObject* const* argv = bv::bind_optional_arguments(parser, args, nargs, kwnames, 4, 4, buffer);
    return argv ? outcome(module, parser.fname, argv, balances, solvers, o) : -1;
}

PyDoc_STRVAR(exact_chance_doc,
             "exact_chance($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "             hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "The exact probability that one run of Belvane_Simulator reaches its goal.\n"
             "\n"
             "The run stakes at progression multiplier 3 in mode \"Agressive\", and each spin hits\n"
             "with hit_probability (30/37 by default: numbers 4 to 33 of a European wheel). The\n"
             "chain of the run's states (balance, highest balance since the last reset, level) is\n"
             "solved with the simulator's own arithmetic and rounding, so the figure is that of the\n"
             "simulator as it computes. A setting that reaches more than max_states states (from 1\n"
             "to MAX_STATES) raises ValueError.");

PyObject* exact_chance(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("exact_chance", chance_keywords);
    Outcome o;
    if (solve_call(module, parser, args, nargs, kwnames, false, o) < 0)
        return nullptr;
    return PyFloat_FromDouble(o.chance);
}

PyObject* odds_result(PyObject* module, const Outcome& o) noexcept;

// run_odds and the private twins that take one solver only: an Odds of the call's chain.
PyObject* odds_call(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    Solvers solvers) noexcept
{
    Outcome o;
    if (solve_call(module, parser, args, nargs, kwnames, true, o, solvers) < 0)
        return nullptr;
    return odds_result(module, o);
}

PyDoc_STRVAR(run_odds_doc,
             "run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "         hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "The exact odds of one run of Belvane_Simulator, as an Odds: the chance of the goal,\n"
             "the expected final balance, the expected final balance of the runs that miss the\n"
             "goal, the expected number of spins and the number of states solved. The parameters\n"
             "are those of exact_chance.\n"
             "\n"
             "The expected balances are floats, computed as the interpreter computes a probability\n"
             "times a final balance: a final balance that is an int beyond the float range raises\n"
             "OverflowError, as that product does; a float balance that the run's own arithmetic\n"
             "takes to inf or nan makes its expectations inf or nan. exact_chance, which reads no\n"
             "final balance, answers for such runs too.");

PyObject* run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::any);
}

PyObject* odds_result(PyObject* module, const Outcome& o) noexcept
{
    const double missed_balance =
        o.miss_chance > 0.0 ? o.miss_balance / o.miss_chance : std::numeric_limits<double>::quiet_NaN();
    Ref items[] = {Ref::steal(PyFloat_FromDouble(o.chance)), Ref::steal(PyFloat_FromDouble(o.balance)),
                   Ref::steal(PyFloat_FromDouble(missed_balance)), Ref::steal(PyFloat_FromDouble(o.spins)),
                   Ref::steal(PyLong_FromSize_t(o.states))};
    return named_result(state_of(module).odds_type.get(), items, 5);
}

// run_odds solved state by state, for the tests that hold the lattice against it.
PyDoc_STRVAR(walk_run_odds_doc,
             "_walk_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "               hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "run_odds solved state by state, never on the lattice: for tests.");

PyObject* walk_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_walk_run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::walk);
}

// run_odds solved on the lattice stretch by stretch, for the tests that hold the kernel against it.
PyDoc_STRVAR(stretch_run_odds_doc,
             "_stretch_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "                  hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "run_odds solved on the lattice stretch by stretch, never through its kernel: for tests.");

PyObject* stretch_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_stretch_run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::stretches);
}

// run_odds solved on the lattice by its convolutions (in long double for the benchmark's
// reference), for the tests and the benchmark that hold them against the other solvers.
PyDoc_STRVAR(convolution_run_odds_doc,
             "_convolution_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "                      hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "run_odds solved on the lattice by its convolutions wherever they follow the run: for tests.");

PyObject* convolution_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_convolution_run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::convolution);
}

PyDoc_STRVAR(kernel_run_odds_doc,
             "_kernel_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "                 hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "run_odds solved on the lattice never by its convolutions: for tests.");

PyObject* kernel_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_kernel_run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::kernel);
}

PyDoc_STRVAR(extended_run_odds_doc,
             "_extended_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
             "                   hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
             "--\n"
             "\n"
             "run_odds solved on the lattice by its convolutions in long double: the benchmark's reference.");

PyObject* extended_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_extended_run_odds", chance_keywords);
    return odds_call(module, parser, args, nargs, kwnames, Solvers::extended);
}

// ---- the Wilson interval ----

int count_as_double(const char* name, PyObject* x, double& out) noexcept
{
    if (!PyIndex_Check(x) || PyBool_Check(x)) {
        PyErr_Format(PyExc_TypeError, "wilson_interval() argument '%s' must be an integer, not %.200s", name,
                     Py_TYPE(x)->tp_name);
        return -1;
    }
    Ref n = Ref::steal(PyNumber_Index(x));
    if (!n)
        return -1;
    out = PyLong_AsDouble(n.get());
    return out == -1.0 && PyErr_Occurred() ? -1 : 0;
}

PyDoc_STRVAR(wilson_interval_doc,
             "wilson_interval($module, /, successes, trials, confidence=0.95)\n"
             "--\n"
             "\n"
             "The Wilson score interval of the rate successes / trials at the given confidence, as a\n"
             "pair of floats (low, high) within 0 and 1.");

PyObject* wilson_interval(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"successes", "trials", "confidence", nullptr};
    static _PyArg_Parser parser = bv::arg_parser("wilson_interval", keywords);
    PyObject* buffer[3];
    PyObject* const* argv = bv::bind_optional_arguments(parser, args, nargs, kwnames, 2, 3, buffer);
    if (!argv)
        return nullptr;
    double successes, trials, confidence = 0.95;
    if (count_as_double("successes", argv[0], successes) < 0 || count_as_double("trials", argv[1], trials) < 0)
        return nullptr;
    if (argv[2] && real_as_double(state_of(module), "wilson_interval", "confidence", argv[2], confidence) < 0)
        return nullptr;
    if (!(trials > 0)) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): trials must be greater than 0, not %R", argv[1]);
        return nullptr;
    }
    // The counts themselves are compared: as doubles, counts past 2**53 could look equal.
    int within = successes >= 0 ? PyObject_RichCompareBool(argv[0], argv[1], Py_LE) : 0;
    if (within < 0)
        return nullptr;
    if (!within) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): successes must be from 0 to trials (%R), not %R", argv[1],
                     argv[0]);
        return nullptr;
    }
    if (!(confidence > 0.0 && confidence < 1.0)) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): confidence must be between 0 and 1, not %R", argv[2]);
        return nullptr;
    }
    Interval w = wilson(successes, trials, confidence);
    return Py_BuildValue("(dd)", w.low, w.high);
}

// ---- the module ----

PyMethodDef methods[] = {
    bv::fastcall_method("exact_chance", exact_chance, exact_chance_doc),
    bv::fastcall_method("run_odds", run_odds, run_odds_doc),
    bv::fastcall_method("live_odds", live_odds, live_odds_doc),
    bv::fastcall_method("best_live_base_unit", best_live_base_unit, best_live_base_unit_doc),
    bv::fastcall_method("live_stakes", live_stakes, live_stakes_doc),
    bv::fastcall_method("wilson_interval", wilson_interval, wilson_interval_doc),
    bv::fastcall_method("_walk_run_odds", walk_run_odds, walk_run_odds_doc),
    bv::fastcall_method("_walk_live_odds", walk_live_odds, walk_live_odds_doc),
    bv::fastcall_method("_stretch_run_odds", stretch_run_odds, stretch_run_odds_doc),
    bv::fastcall_method("_stretch_live_odds", stretch_live_odds, stretch_live_odds_doc),
    bv::fastcall_method("_convolution_run_odds", convolution_run_odds, convolution_run_odds_doc),
    bv::fastcall_method("_convolution_live_odds", convolution_live_odds, convolution_live_odds_doc),
    bv::fastcall_method("_extended_run_odds", extended_run_odds, extended_run_odds_doc),
    bv::fastcall_method("_kernel_run_odds", kernel_run_odds, kernel_run_odds_doc),
    bv::fastcall_method("_kernel_live_odds", kernel_live_odds, kernel_live_odds_doc),
    bv::fastcall_method("_extended_live_odds", extended_live_odds, extended_live_odds_doc),
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    new (&st) ModuleState();
    st.buffers = new (std::nothrow) NativeBuffers();
    st.live_buffers = new (std::nothrow) LiveBuffers();
    if (!st.buffers || !st.live_buffers) {
        PyErr_NoMemory();
        return -1;
    }
    Ref numbers = Ref::steal(PyImport_ImportModule("numbers"));
    if (!numbers)
        return -1;
    st.real = bv::attr(numbers.get(), "Real");
    if (!st.real)
        return -1;
    st.builtins = Ref::steal(PyImport_ImportModule("builtins"));
    st.round_name = bv::name("round");
    if (!st.builtins || !st.round_name)
        return -1;
    st.round = bv::builtin_round();
    if (!st.round)
        return -1;
    st.math = Ref::steal(PyImport_ImportModule("math"));
    st.prod_name = bv::name("prod");
    if (!st.math || !st.prod_name)
        return -1;
    st.prod = bv::module_function("math", "prod");
    if (!st.prod)
        return -1;
    st.odds_type = named_tuple_type("Odds", odds_doc, odds_fields);
    st.live_odds_type = named_tuple_type("LiveOdds", live_odds_type_doc, live_odds_fields);
    if (!st.odds_type || !st.live_odds_type)
        return -1;
    if (PyModule_AddObjectRef(module, "Odds", st.odds_type.get()) < 0
        || PyModule_AddObjectRef(module, "LiveOdds", st.live_odds_type.get()) < 0)
        return -1;
    return PyModule_AddIntConstant(module, "MAX_STATES", static_cast<long>(max_states));
}

int traverse_module(PyObject* module, visitproc visit, void* arg) noexcept
{
    ModuleState& st = state_of(module);
    Py_VISIT(st.odds_type.get());
    Py_VISIT(st.live_odds_type.get());
    Py_VISIT(st.real.get());
    Py_VISIT(st.builtins.get());
    Py_VISIT(st.round.get());
    Py_VISIT(st.math.get());
    Py_VISIT(st.prod.get());
    return 0;
}

int clear_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    st.odds_type = Ref();
    st.live_odds_type = Ref();
    st.real = Ref();
    st.builtins = Ref();
    st.round_name = Ref();
    st.round = Ref();
    st.math = Ref();
    st.prod_name = Ref();
    st.prod = Ref();
    return 0;
}

void free_module(void* module) noexcept
{
    clear_module(static_cast<PyObject*>(module));
    ModuleState& st = state_of(static_cast<PyObject*>(module));
    delete std::exchange(st.buffers, nullptr);
    delete std::exchange(st.live_buffers, nullptr);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyDoc_STRVAR(module_doc,
             "The exact odds of the Belvane strategy's runs: exact_chance and run_odds for the simulated\n"
             "run, live_odds, best_live_base_unit and live_stakes for the live run, and wilson_interval.");

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "belvane_odds",
    .m_doc = module_doc,
    .m_size = sizeof(ModuleState),
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = traverse_module,
    .m_clear = clear_module,
    .m_free = free_module,
};

}  // namespace
}  // namespace odds

PyMODINIT_FUNC PyInit_belvane_odds(void) { return PyModuleDef_Init(&odds::module_def); }
