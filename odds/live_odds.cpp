// live_odds: the exact odds of the run that Belvane_Strategy plays at the table, with the user's
// own progression and the table's limit, where the host's estimates describe the simulated run;
// and, for the tests, the same by one solver alone.
#include "odds/callables.hpp"
#include "odds/inputs.hpp"
#include "odds/live_call.hpp"
#include "odds/solver_call.hpp"

namespace odds {

namespace {

// The six parameters of the run, then hit_probability and max_states.
const char* const keywords[] = {"base_unit",   "initial_balance", "goal",       "max_loss", "progression",
                                "table_limit", "hit_probability", "max_states", nullptr};

// Every figure of the call's run by `solvers`: Step::bail only where they name one solver alone
// that cannot follow the run.
Step live_call(ModuleState& st, const char* fname, PyObject* const* argv, Solvers solvers,
               Solved<LiveFigures<true>>& out) noexcept
{
    // The context borrows the module's own TooLarge type, and the same context goes through the
    // argument checks and into the solve.
    Context context(st.too_large.get());
    LiveCall call;
    // The chain stops at the first failure, so this order decides which error a caller sees when
    // several arguments are bad: base_unit's type first, then the other parameters, and
    // base_unit's own check last. call may be read only after check_live_call has succeeded.
    if (check_real(st, fname, "base_unit", argv[0]) < 0 || check_live_call(st, fname, argv, context, call) < 0
        || check_base_unit(fname, argv[0]) < 0)
        return Step::error;
    // base_unit is passed to setting separately, straight from argv. The Step goes back unchanged,
    // so a bail stays distinct from an error, for which a Python exception is set.
    return solve_live(st, call.setting(argv[0]), call.solving(solvers), context, out);
}

// Takes the LiveOdds type and the shared nan object from the module's state, so exec_module must
// have filled both before a call gets here.
PyObject* live_result(ModuleState& st, const Solved<LiveFigures<true>>& solved) noexcept
{
    return live_odds_result(st.live_odds_type.get(), st.nan.get(), solved);
}

// The shared body of the four callables below. A value in solvers fixes the choice; std::nullopt
// means that the caller names the solver in a leading positional argument, which keywords does not
// list.
PyObject* live_by(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  std::optional<Solvers> solvers) noexcept
{
    // The 6 counts the entries of keywords ahead of hit_probability and max_states. live_call
    // reads argv by position in that same order, with base_unit at 0, so a new parameter changes
    // the list, this count and the indexes together.
    return solver_call<6, LiveFigures<true>>(module, parser, args, nargs, kwnames, solvers, live_call, live_result);
}

}  // namespace

// CPython cuts the text at the "--" line: the part above becomes __text_signature__, the rest
// __doc__. The names and defaults above it have to agree with keywords. A const array at namespace
// scope is internal to its file unless an extern declaration comes first, and module.cpp needs
// this one.
const char live_odds_doc[] =
    "live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "          table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "The exact odds of one live run of Belvane_Strategy, as a LiveOdds: the probabilities of\n"
    "the outcomes \"Won\", \"Lost\", \"Table Limit\" and \"Tied\", the expected final balance,\n"
    "the expected number of spins bet, the number of states solved, and the expected final\n"
    "balance given each outcome (nan where that outcome cannot happen).\n"
    "\n"
    "progression is the user's list of multipliers, or the text of the host's form (\"2,2,3\"),\n"
    "parsed as process_data parses it; the run appends 1000 entries 2. table_limit is the\n"
    "table's largest stake on one street (the third item of the host's max_bets; math.inf for\n"
    "none). Each spin wins with hit_probability (30/37 by default: the 10 streets of a European\n"
    "wheel). The chain of the run's states (balance, last_balance, progression level) is solved\n"
    "with the run's own arithmetic and rounding, its stop test and its report's outcome rules. A\n"
    "setting that the solver which answers it would solve in more than max_states states (from 1\n"
    "on; MAX_STATES by default) raises TooLarge, a ValueError.\n"
    "\n"
    "The expected balances are floats, computed as the interpreter computes a probability\n"
    "times a final balance: a final balance that is an int beyond the float range raises\n"
    "OverflowError, as that product does; a float balance that the run's own arithmetic\n"
    "takes to inf or nan makes them inf or nan. best_live_base_unit, which reads no final\n"
    "balance for its default criterion, answers for such runs too.";

PyObject* live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    // Static because CPython fills the parser in at its first use and keeps the result for later
    // calls. Each callable has its own, since the parser also carries the function name used in
    // messages.
    static _PyArg_Parser parser = bv::arg_parser("live_odds", keywords);
    // Solvers::any names no single solver, so the bail that live_call allows for a lone one does
    // not apply here.
    return live_by(module, parser, args, nargs, kwnames, Solvers::any);
}

const char live_odds_by_doc[] =
    "_live_odds_by($module, solver, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "              table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved by one solver alone, 'convolutions', 'kernel', 'stretches' or 'walk' (or 'extended',\n"
    "the convolutions in long double), or None where that\n"
    "solver cannot follow the run: for tests.";

PyObject* live_odds_by(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    // This parser shares keywords with the others, so solver can be passed by position only, as
    // the slash in the signature says.
    static _PyArg_Parser parser = bv::arg_parser("_live_odds_by", keywords);
    // An empty optional is what tells solver_call to read the solver from the arguments.
    return live_by(module, parser, args, nargs, kwnames, std::nullopt);
}

const char walk_live_odds_doc[] =
    "_walk_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved state by state, never on the lattice: for tests.";

PyObject* walk_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_walk_live_odds", keywords);
    // Only the solver differs from live_odds; checks, defaults and result type are the same, so a
    // test can compare the two results field by field.
    return live_by(module, parser, args, nargs, kwnames, Solvers::walk);
}

const char stretch_live_odds_doc[] =
    "_stretch_live_odds($module, /, base_unit, initial_balance, goal, max_loss, progression,\n"
    "                   table_limit, *, hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "live_odds solved on the lattice stretch by stretch, never through its kernel (state by\n"
    "state where the lattice cannot follow the run): for tests.";

PyObject* stretch_live_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_stretch_live_odds", keywords);
    // Goes through the same checks and result building as live_odds, so a difference between their
    // figures comes from the solving alone.
    return live_by(module, parser, args, nargs, kwnames, Solvers::stretches);
}

}  // namespace odds
