// live_odds and best_live_base_unit: the exact odds of the run that Belvane_Strategy plays at the
// table, with the user's own progression and the table's limit, where the host's estimates
// describe the simulated run.
#include "odds/live_odds.hpp"

#include "common/arguments.hpp"
#include "odds/inputs.hpp"
#include "odds/lattice/solve.hpp"
#include "odds/live_ladder.hpp"
#include "odds/module_state.hpp"
#include "odds/progression.hpp"
#include "odds/walk/live_chain.hpp"

#include <algorithm>

namespace odds {

using bv::Ref;

const Field live_odds_fields[] = {
    {"won", "the probability of the outcome \"Won\""},
    {"lost", "the probability of the outcome \"Lost\""},
    {"table_limit", "the probability of the outcome \"Table Limit\""},
    {"tied", "the probability of the outcome \"Tied\""},
    {"expected_balance", "the expected final balance"},
    {"expected_spins", "the expected number of spins bet"},
    {"states",
     "the number of run states solved, those at which the run places a stake: the lattice's states "
     "where it solves, else the distinct states reached (its final "
     "states are computed where they are reached, not kept)"},
    {nullptr, nullptr},
};

const char live_odds_type_doc[] =
    "The exact odds of one live run: the probabilities of its four outcomes, its expected final\n"
    "balance and number of spins bet, and the number of states solved.";

const char live_odds_doc[] =
    "live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "          table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "The exact odds of one live run of Belvane_Strategy, as a LiveOdds: the probabilities of\n"
    "the outcomes \"Won\", \"Lost\", \"Table Limit\" and \"Tied\", the expected final balance,\n"
    "the expected number of spins bet and the number of states solved.\n"
    "\n"
    "progression is the user's list of multipliers, or the text of the host's form (\"2,2,3\"),\n"
    "parsed as process_data parses it; the run appends 1000 entries 2. table_limit is the\n"
    "table's largest stake on one street (the third item of the host's max_bets). Each spin\n"
    "wins with hit_probability (30/37 by default: the 10 streets of a European wheel). The\n"
    "chain of the run's states (balance, last_balance, progression level) is solved with the\n"
    "run's own arithmetic and rounding, its stop test and its report's outcome rules. A\n"
    "setting that reaches more than max_states states (from 1 to MAX_STATES) raises\n"
    "ValueError.\n"
    "\n"
    "The expected balance is a float, computed as the interpreter computes a probability\n"
    "times a final balance: a final balance that is an int beyond the float range raises\n"
    "OverflowError, as that product does; a float balance that the run's own arithmetic\n"
    "takes to inf or nan makes it inf or nan. best_live_base_unit, which reads no final\n"
    "balance, answers for such runs too.";

const char walk_live_odds_doc[] =
    "_walk_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved state by state, never on the lattice: for tests.";

const char stretch_live_odds_doc[] =
    "_stretch_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                   table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved on the lattice stretch by stretch, never through its kernel: for tests.";

const char convolution_live_odds_doc[] =
    "_convolution_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                       table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved on the lattice by its convolutions wherever they follow the run: for tests.";

const char kernel_live_odds_doc[] =
    "_kernel_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                  table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved on the lattice never by its convolutions: for tests.";

const char extended_live_odds_doc[] =
    "_extended_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                    table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved on the lattice by its convolutions in long double: the benchmark's reference.";

const char best_live_base_unit_doc[] =
    "best_live_base_unit($module, /, candidates, initial_balance, goal, max_loss, progression,\n"
    "                    table_limit, *, hit_probability=0.8108108108108109,\n"
    "                    max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "The candidate base unit whose live run is the likeliest to end \"Won\", as a pair\n"
    "(candidate, probability), chosen as Belvane_Optimal_Base_Unit chooses: a candidate above\n"
    "the goal, the balance or the loss limit scores 0.0 without a run, and a tie goes to the\n"
    "first in order. Every candidate must be a real number, and one that is run greater than 0.\n"
    "The other parameters are those of live_odds; max_states limits each candidate's run.";

const char live_stakes_doc[] =
    "live_stakes($module, /, base_unit, progression, levels)\n"
    "--\n"
    "\n"
    "The stakes that the live run of Belvane_Strategy places at its first `levels` levels, as a\n"
    "list: the first stake, then the stake after each further loss in a row, each computed with\n"
    "the run's own rule and rounding (the whole stake over the 10 streets, a tenth on each).\n"
    "\n"
    "progression is taken as live_odds takes it; the run appends 1000 entries 2, so there are\n"
    "as many levels as entries plus 1001. A level past them raises IndexError, as the run does.";

namespace {

constexpr Py_ssize_t amount_count = 4;

// The checked arguments of a call, but for the base unit.
struct Call {
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    PyObject* table_limit;
    Ref entries;  // the user's progression, checked
    Ref round;
    Ref prod;
    double p;
    std::size_t limit;
    Interrupts interrupts;  // of the whole call, every candidate's walk included
};

// argv: (base unit or candidates), initial_balance, goal, max_loss, progression, table_limit,
// then hit_probability and max_states, each null when not given.
int check_call(ModuleState& st, const char* fname, PyObject* const* argv, Call& call) noexcept
{
    static const char* const names[] = {"initial_balance", "goal", "max_loss"};
    for (Py_ssize_t i = 0; i + 1 < amount_count; ++i)
        if (check_real(st, fname, names[i], argv[i + 1]) < 0)
            return -1;
    call.entries = progression_entries(st, fname, argv[4], call.interrupts);
    if (!call.entries || check_real(st, fname, "table_limit", argv[5]) < 0
        || hit_probability_of(st, fname, argv[6], call.p) < 0 || state_limit_of(fname, argv[7], call.limit) < 0)
        return -1;
    call.initial_balance = argv[1];
    call.goal = argv[2];
    call.max_loss = argv[3];
    call.table_limit = argv[5];
    // Looked up once per call, where the run looks them up at each use.
    call.round = current_round(st);
    call.prod = call.round ? current_prod(st) : Ref();
    return call.prod ? 0 : -1;
}

// The lattice solves where it can follow the run, unless `solvers` asks for another.
int solve(ModuleState& st, Call& call, PyObject* base_unit, bool balances, LiveOutcome& out,
          Solvers solvers = Solvers::any) noexcept
{
    const LiveSetting setting{base_unit,     call.initial_balance, call.goal,
                              call.max_loss, call.table_limit,     call.entries.get()};
    PyObject* round = call.round.get();
    PyObject* prod = call.prod.get();
    // Machine rounding and products stand for the built-in round and math.prod only.
    const bool fast = round == st.round.get() && prod == st.prod.get();
    if (fast && solvers != Solvers::walk) {
        Step s = lattice_live(setting, round, call.p, call.limit, balances, solvers, call.interrupts, out);
        if (s != Step::bail)
            return s == Step::ok ? 0 : -1;
    }
    const std::size_t limit = std::min(call.limit, walk_states);
    Step s = solve_fast_or_generic(
        st.live_buffers, limit, fast,
        [&](LiveBuffers& buffers) { return solve_live_native(setting, round, call.p, buffers, call.interrupts, out); },
        [&] { return solve_live_objects(setting, round, prod, call.p, limit, balances, call.interrupts, out); });
    return s == Step::ok ? 0 : -1;
}

// The six parameters by position or name, hit_probability and max_states by name only.
const char* const live_keywords[] = {"base_unit",   "initial_balance", "goal",       "max_loss", "progression",
                                     "table_limit", "hit_probability", "max_states", nullptr};
const char* const best_keywords[] = {"candidates",  "initial_balance", "goal",       "max_loss", "progression",
                                     "table_limit", "hit_probability", "max_states", nullptr};

PyObject* const* bind(_PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject* (&buffer)[8]) noexcept
{
    return bv::bind_optional_arguments(parser, args, nargs, kwnames, 6, 6, buffer);
}

// The first of the highest scores, as max() and list.index() find it.
bool better(double score, double best) noexcept { return score > best; }

}  // namespace

namespace {

PyObject* live_call(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    Solvers solvers) noexcept
{
    PyObject* buffer[8];
    PyObject* const* argv = bind(parser, args, nargs, kwnames, buffer);
    if (!argv)
        return nullptr;
    ModuleState& st = state_of(module);
    Call call;
    if (check_real(st, parser.fname, "base_unit", argv[0]) < 0 || check_call(st, parser.fname, argv, call) < 0
        || check_base_unit(parser.fname, argv[0]) < 0)
        return nullptr;
    LiveOutcome o;
    if (solve(st, call, argv[0], true, o, solvers) < 0)
        return nullptr;
    Ref items[] = {Ref::steal(PyFloat_FromDouble(o.won)),         Ref::steal(PyFloat_FromDouble(o.lost)),
                   Ref::steal(PyFloat_FromDouble(o.table_limit)), Ref::steal(PyFloat_FromDouble(o.tied)),
                   Ref::steal(PyFloat_FromDouble(o.balance)),     Ref::steal(PyFloat_FromDouble(o.spins)),
                   Ref::steal(PyLong_FromSize_t(o.states))};
    return named_result(state_of(module).live_odds_type.get(), items, 7);
}

}  // namespace

PyObject* live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::any);
}

PyObject* walk_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_walk_live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::walk);
}

PyObject* stretch_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_stretch_live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::stretches);
}

PyObject* convolution_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_convolution_live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::convolution);
}

PyObject* kernel_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_kernel_live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::kernel);
}

PyObject* extended_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_extended_live_odds", live_keywords);
    return live_call(module, parser, args, nargs, kwnames, Solvers::extended);
}

PyObject* live_stakes(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "progression", "levels", nullptr};
    static _PyArg_Parser parser = bv::arg_parser("live_stakes", keywords);
    PyObject* buffer[3];
    PyObject* const* argv = bv::bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!argv)
        return nullptr;
    ModuleState& st = state_of(module);
    if (check_real(st, parser.fname, "base_unit", argv[0]) < 0)
        return nullptr;
    Interrupts interrupts;
    Ref entries = progression_entries(st, parser.fname, argv[1], interrupts);
    std::size_t levels = 0;
    if (!entries || level_count_of(parser.fname, argv[2], levels) < 0 || check_base_unit(parser.fname, argv[0]) < 0)
        return nullptr;
    Ref round = current_round(st);
    Ref prod = round ? current_prod(st) : Ref();
    if (!prod)
        return nullptr;
    LiveLadder<bv::ObjectArithmetic> ladder({round.get()}, argv[0], prod.get());
    if (ladder.init(entries.get()) != Step::ok)
        return nullptr;
    Ref stakes = Ref::steal(PyList_New(0));
    if (!stakes)
        return nullptr;
    for (std::size_t k = 0; k < levels; ++k) {
        Ref stake;
        if (ladder.stake(k, stake) != Step::ok || PyList_Append(stakes.get(), stake.get()) < 0)
            return nullptr;
    }
    return stakes.release();
}

PyObject* best_live_base_unit(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("best_live_base_unit", best_keywords);
    PyObject* buffer[8];
    PyObject* const* argv = bind(parser, args, nargs, kwnames, buffer);
    if (!argv)
        return nullptr;
    ModuleState& st = state_of(module);
    if (!Py_TYPE(argv[0])->tp_iter && !PySequence_Check(argv[0])) {
        PyErr_Format(PyExc_TypeError, "best_live_base_unit() argument 'candidates' must be iterable, not %.200s",
                     Py_TYPE(argv[0])->tp_name);
        return nullptr;
    }
    Ref candidates = Ref::steal(PySequence_List(argv[0]));
    if (!candidates)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(candidates.get());
    if (n == 0) {
        PyErr_SetString(PyExc_ValueError, "best_live_base_unit(): candidates is empty");
        return nullptr;
    }
    Call call;
    if (check_call(st, parser.fname, argv, call) < 0)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (call.interrupts.objects.tick() < 0)
            return nullptr;
        PyObject* candidate = PyList_GET_ITEM(candidates.get(), i);
        int real = is_real(st, candidate);
        if (real < 0)
            return nullptr;
        if (!real) {
            PyErr_Format(PyExc_TypeError,
                         "best_live_base_unit() argument 'candidates' must hold real numbers, but candidates[%zd] "
                         "is %.200s",
                         i, Py_TYPE(candidate)->tp_name);
            return nullptr;
        }
    }

    Py_ssize_t chosen = 0;
    double best = 0.0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (call.interrupts.objects.tick() < 0)
            return nullptr;
        PyObject* candidate = PyList_GET_ITEM(candidates.get(), i);
        // Scored only when it fits the goal, the balance and the loss limit, tested in this order.
        int admissible = PyObject_RichCompareBool(candidate, call.goal, Py_LE);
        if (admissible > 0)
            admissible = PyObject_RichCompareBool(candidate, call.initial_balance, Py_LE);
        if (admissible > 0)
            admissible = PyObject_RichCompareBool(candidate, call.max_loss, Py_LE);
        if (admissible < 0)
            return nullptr;
        double score = 0.0;
        if (admissible) {
            // Only a candidate that is run has to be one that a run can end with.
            char name[40];
            PyOS_snprintf(name, sizeof name, "candidates[%zd]", i);
            LiveOutcome o;
            if (check_base_unit(parser.fname, candidate, name) < 0 || solve(st, call, candidate, false, o) < 0)
                return nullptr;
            score = o.won;
        }
        if (i == 0 || better(score, best)) {
            chosen = i;
            best = score;
        }
    }
    return Py_BuildValue("(Od)", PyList_GET_ITEM(candidates.get(), chosen), best);
}

}  // namespace odds
