// belvane_odds: the exact odds of the strategy's simulated run, where the Belvane module only
// estimates them. The simulated run is a finite Markov chain; this module solves it over the
// states the run can reach, each computed with the simulator's own arithmetic, and gives the
// Wilson interval that goes with an estimate.
#include "common/arguments.hpp"
#include "common/builtin_round.hpp"
#include "common/ref.hpp"
#include "odds/chain.hpp"
#include "odds/wilson.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace odds {
namespace {

using bv::Ref;

struct ModuleState {
    Ref odds_type;  // the result of run_odds
    Ref real;       // numbers.Real
    Ref builtins;   // the builtins module
    Ref round_name;
    Ref round;      // the interpreter's own round, for the machine rounding
    // The fast path's memory, kept between calls up to kept_bytes; null while a call uses it.
    NativeBuffers* buffers;
};

constexpr std::size_t kept_bytes = std::size_t(32) << 20;

ModuleState& state_of(PyObject* module) noexcept
{
    return *static_cast<ModuleState*>(PyModule_GetState(module));
}

constexpr double european_hit_probability = 30.0 / 37.0;

PyStructSequence_Field odds_fields[] = {
    {"chance", "the probability that the run reaches its goal"},
    {"expected_balance", "the expected final balance"},
    {"expected_balance_if_missed",
     "the expected final balance of the runs that miss the goal (nan when none can)"},
    {"expected_spins", "the expected number of spins"},
    {"states", "the number of distinct run states solved, final ones included"},
    {nullptr, nullptr},
};

PyStructSequence_Desc odds_desc = {
    .name = "belvane_odds.Odds",
    .doc = "The exact odds of one simulated run.",
    .fields = odds_fields,
    .n_in_sequence = 5,
};

// ---- argument checks (cold) ----

int is_real(ModuleState& st, PyObject* x) noexcept
{
    if (PyFloat_Check(x) || PyLong_Check(x))
        return 1;
    return PyObject_IsInstance(x, st.real.get());
}

bool check_real(ModuleState& st, const char* fname, const char* name, PyObject* x) noexcept
{
    int real = is_real(st, x);
    if (real < 0)
        return false;
    if (!real)
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a real number, not %.200s", fname,
                     name, Py_TYPE(x)->tp_name);
    return real;
}

// A real number as a float, for the probabilities.
bool real_as_double(ModuleState& st, const char* fname, const char* name, PyObject* x,
                    double& out) noexcept
{
    if (!check_real(st, fname, name, x))
        return false;
    out = PyFloat_AsDouble(x);
    return !(out == -1.0 && PyErr_Occurred());
}

// ---- the chain ----

const char* const amount_names[] = {"base_unit", "initial_balance", "goal", "max_loss"};

bool outcome(PyObject* module, const char* fname, PyObject* const* amounts,
             PyObject* hit_probability, bool balances, Outcome& out) noexcept
{
    ModuleState& st = state_of(module);
    for (int i = 0; i < 4; ++i)
        if (!check_real(st, fname, amount_names[i], amounts[i]))
            return false;
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return false;
    int is_positive = PyObject_RichCompareBool(amounts[0], zero.get(), Py_GT);
    if (is_positive < 0)
        return false;
    if (!is_positive) {
        // Every stake would be 0 or less and a run with a goal would never end.
        PyErr_Format(PyExc_ValueError, "%s(): base_unit must be greater than 0, not %R", fname, amounts[0]);
        return false;
    }
    double p = european_hit_probability;
    if (hit_probability) {
        if (!real_as_double(st, fname, "hit_probability", hit_probability, p))
            return false;
        if (!(p >= 0.0 && p <= 1.0)) {
            PyErr_Format(PyExc_ValueError, "%s(): hit_probability must be from 0 to 1, not %R", fname,
                         hit_probability);
            return false;
        }
    }
    // The simulator's `round` is the built-in one, whatever stands under that name now.
    Ref keep_round = Ref::steal(PyObject_GetAttr(st.builtins.get(), st.round_name.get()));
    if (!keep_round)
        return false;
    PyObject* round = keep_round.get();

    Amount native[4];
    // Machine rounding stands for the built-in round only.
    bool fast = round == st.round.get();
    for (int i = 0; i < 4 && fast; ++i)
        fast = bv::as_amount(amounts[i], native[i]);
    if (fast) {
        // A call that finds the buffers taken (a real number type's operator calling back in
        // from the generic path of an outer call) works in buffers of its own.
        NativeBuffers* buffers = std::exchange(st.buffers, nullptr);
        NativeBuffers own;
        Step s = solve_native(native, round, p, buffers ? *buffers : own, out);
        if (buffers) {
            if (buffers->bytes() > kept_bytes)
                buffers->release();
            state_of(module).buffers = buffers;
        }
        if (s != Step::bail)
            return s == Step::ok;
    }
    return solve_objects(amounts, round, p, balances, out) == Step::ok;
}

// The four amounts by position or name, then hit_probability by name only.
const char* const chance_keywords[] = {"base_unit", "initial_balance", "goal", "max_loss",
                                       "hit_probability", nullptr};

// A call of exact_chance or run_odds: its arguments bound, then the chain solved; the final
// balances are read only where `balances` asks for them.
bool solve_call(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, bool balances, Outcome& o) noexcept
{
    PyObject* buffer[5];
    PyObject* const* argv = _PyArg_UnpackKeywords(args, nargs, bv::no_kwargs, kwnames, &parser, 4, 4, 0, buffer);
    if (!argv)
        return false;
    Py_ssize_t given = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    PyObject* hit_probability = given > 4 ? argv[4] : nullptr;
    return outcome(module, parser.fname, argv, hit_probability, balances, o);
}

PyDoc_STRVAR(exact_chance_doc,
"exact_chance($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
"             hit_probability=0.8108108108108109)\n"
"--\n"
"\n"
"The exact probability that one run of Belvane_Simulator reaches its goal.\n"
"\n"
"The run stakes at progression multiplier 3 in mode \"Agressive\", and each spin hits\n"
"with hit_probability (30/37 by default: numbers 4 to 33 of a European wheel). The\n"
"chain of the run's states (balance, highest balance since the last reset, level) is\n"
"solved with the simulator's own arithmetic and rounding, so the figure is that of the\n"
"simulator as it computes. A setting that reaches more than MAX_STATES states raises\n"
"ValueError.");

PyObject* exact_chance(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("exact_chance", chance_keywords);
    Outcome o;
    if (!solve_call(module, parser, args, nargs, kwnames, false, o))
        return nullptr;
    return PyFloat_FromDouble(o.chance);
}

PyDoc_STRVAR(run_odds_doc,
"run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
"         hit_probability=0.8108108108108109)\n"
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
    Outcome o;
    if (!solve_call(module, parser, args, nargs, kwnames, true, o))
        return nullptr;
    Ref result = Ref::steal(PyStructSequence_New(reinterpret_cast<PyTypeObject*>(state_of(module).odds_type.get())));
    if (!result)
        return nullptr;
    const double missed_balance = o.miss_chance > 0.0 ? o.miss_balance / o.miss_chance
                                                      : std::numeric_limits<double>::quiet_NaN();
    PyObject* items[] = {PyFloat_FromDouble(o.chance), PyFloat_FromDouble(o.balance),
                         PyFloat_FromDouble(missed_balance), PyFloat_FromDouble(o.spins),
                         PyLong_FromSize_t(o.states)};
    bool ok = true;
    for (Py_ssize_t i = 0; i < 5; ++i) {
        ok = ok && items[i];
        // The structure takes over each item, null ones included, and frees them with itself.
        PyStructSequence_SetItem(result.get(), i, items[i]);
    }
    return ok ? result.release() : nullptr;
}

// ---- the Wilson interval ----

bool count_as_double(const char* name, PyObject* x, double& out) noexcept
{
    if (!PyIndex_Check(x) || PyBool_Check(x)) {
        PyErr_Format(PyExc_TypeError, "wilson_interval() argument '%s' must be an integer, not %.200s",
                     name, Py_TYPE(x)->tp_name);
        return false;
    }
    Ref n = Ref::steal(PyNumber_Index(x));
    if (!n)
        return false;
    out = PyLong_AsDouble(n.get());
    return !(out == -1.0 && PyErr_Occurred());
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
    PyObject* const* argv = _PyArg_UnpackKeywords(args, nargs, bv::no_kwargs, kwnames, &parser, 2, 3, 0, buffer);
    if (!argv)
        return nullptr;
    Py_ssize_t given = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    double successes, trials, confidence = 0.95;
    if (!count_as_double("successes", argv[0], successes) || !count_as_double("trials", argv[1], trials))
        return nullptr;
    if (given > 2 && !real_as_double(state_of(module), "wilson_interval", "confidence", argv[2], confidence))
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
        PyErr_Format(PyExc_ValueError, "wilson_interval(): successes must be from 0 to trials (%R), not %R",
                     argv[1], argv[0]);
        return nullptr;
    }
    if (!(confidence > 0.0 && confidence < 1.0)) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): confidence must be between 0 and 1, not %R",
                     argv[2]);
        return nullptr;
    }
    Interval w = wilson(successes, trials, confidence);
    return Py_BuildValue("(dd)", w.low, w.high);
}

// ---- the module ----

PyMethodDef methods[] = {
    {"exact_chance", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(exact_chance)),
     METH_FASTCALL | METH_KEYWORDS, exact_chance_doc},
    {"run_odds", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_odds)),
     METH_FASTCALL | METH_KEYWORDS, run_odds_doc},
    {"wilson_interval", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wilson_interval)),
     METH_FASTCALL | METH_KEYWORDS, wilson_interval_doc},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    new (&st) ModuleState();
    st.buffers = new (std::nothrow) NativeBuffers();
    if (!st.buffers) {
        PyErr_NoMemory();
        return -1;
    }
    Ref numbers = Ref::steal(PyImport_ImportModule("numbers"));
    if (!numbers)
        return -1;
    st.real = Ref::steal(PyObject_GetAttrString(numbers.get(), "Real"));
    if (!st.real)
        return -1;
    st.builtins = Ref::steal(PyImport_ImportModule("builtins"));
    st.round_name = Ref::steal(PyUnicode_InternFromString("round"));
    if (!st.builtins || !st.round_name)
        return -1;
    st.round = bv::builtin_round();
    if (!st.round)
        return -1;
    st.odds_type = Ref::steal(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&odds_desc)));
    if (!st.odds_type)
        return -1;
    if (PyModule_AddObjectRef(module, "Odds", st.odds_type.get()) < 0)
        return -1;
    return PyModule_AddIntConstant(module, "MAX_STATES", static_cast<long>(max_states));
}

int traverse_module(PyObject* module, visitproc visit, void* arg) noexcept
{
    ModuleState& st = state_of(module);
    Py_VISIT(st.odds_type.get());
    Py_VISIT(st.real.get());
    Py_VISIT(st.builtins.get());
    Py_VISIT(st.round.get());
    return 0;
}

int clear_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    st.odds_type = Ref();
    st.real = Ref();
    st.builtins = Ref();
    st.round_name = Ref();
    st.round = Ref();
    return 0;
}

void free_module(void* module) noexcept
{
    clear_module(static_cast<PyObject*>(module));
    delete std::exchange(state_of(static_cast<PyObject*>(module)).buffers, nullptr);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyDoc_STRVAR(module_doc,
"The exact odds of the Belvane strategy's simulated run: exact_chance, run_odds and\n"
"wilson_interval.");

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

PyMODINIT_FUNC PyInit_belvane_odds(void)
{
    return PyModuleDef_Init(&odds::module_def);
}
