// exact_chance and run_odds: the exact odds of the simulated run (Belvane_Simulator), whose
// chance Belvane_Percentage estimates from 10000 runs; and, for the tests, the same by one
// solver alone.
#include "common/arguments.hpp"
#include "odds/callables.hpp"
#include "odds/inputs.hpp"
#include "odds/module_state.hpp"
#include "odds/solver_call.hpp"
#include "odds/solvers.hpp"

namespace odds {

using bv::Ref;

namespace {

// The order is that of argv[0] to argv[3] and of the start of `keywords`: simulated_call pairs
// name i with argv[i], so a reordering in one place alone would hand check_real the wrong name.
const char* const amount_names[] = {"base_unit", "initial_balance", "goal", "max_loss"};

// argv: the four amounts, then hit_probability and max_states, each null when not given.
// Step::bail only where `solvers` names one solver alone that cannot follow the run.
template <bool every>
Step simulated_call(ModuleState& st, const char* fname, PyObject* const* argv, Solvers solvers,
                    Solved<SimulatedFigures<every>>& out) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (check_real(st, fname, amount_names[i], argv[i]) < 0)
            return Step::error;
    // Only `solvers` is final here. The round, the probability and the state limit are filled in
    // below, before a solver reads them; prod stays null, as the simulated run takes no product.
    Solving how{nullptr, nullptr, 0.0, 0, solvers};
    // argv[4] and argv[5] may be null and are handed on so, which leaves the defaults to these
    // helpers. The first refusal ends the call, before any solving starts.
    if (check_base_unit(fname, argv[0]) < 0 || hit_probability_of(st, fname, argv[4], how.hit_probability) < 0
        || state_limit_of(fname, argv[5], how.state_limit) < 0)
        return Step::error;
    // The simulator's `round` is the one that stands in the builtins now.
    Ref round = current_round(st);
    if (!round)
        return Step::error;
    // A borrowed pointer: `round` must stay in scope until solve_simulated returns. Its identity
    // matters too, since the solvers use machine rounding only where it is the very object kept in
    // st.round.
    how.round = round.get();
    Context context(st.too_large.get());
    const SimulatedSetting setting{{argv[0], argv[1], argv[2], argv[3]}};
    return solve_simulated(st, setting, how, context, out);
}

// The four amounts by position or name, then hit_probability and max_states by name only.
const char* const keywords[] = {"base_unit",       "initial_balance", "goal", "max_loss",
                                "hit_probability", "max_states",      nullptr};

PyObject* simulated_result(ModuleState& st, const Solved<SimulatedFigures<true>>& solved) noexcept
{
    return odds_result(st.odds_type.get(), st.nan.get(), solved);
}

// Shared by run_odds and its test twins, which differ only in their parser and `solvers`. A value
// there means that a bail is solved again by the walk; nullopt means that solver_call takes the
// solver's name from args[0] and answers None on a bail.
PyObject* odds_by(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  std::optional<Solvers> solvers) noexcept
{
    return solver_call<4, SimulatedFigures<true>>(module, parser, args, nargs, kwnames, solvers, simulated_call<true>,
                                                  simulated_result);
}

}  // namespace

// CPython takes the part before the `--` line as the text signature and shows only the rest as the
// docstring, so that layout must stay. The defaults written there are text alone: an omitted
// option reaches simulated_call as null.
const char exact_chance_doc[] =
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
    "simulator as it computes. A setting that the solver which answers it would solve in more\n"
    "than max_states states (from 1 on; MAX_STATES by default) raises TooLarge, a ValueError.";

// Does not go through solver_call, as it solves for the chance alone and returns a float. It needs
// no second try after a bail, because Solvers::any already passes from the lattice to the walk
// inside the solvers.
PyObject* exact_chance(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("exact_chance", keywords);
    // One place for each name in `keywords`, four amounts and two options; a new keyword needs a
    // larger buffer here.
    PyObject* buffer[6];
    PyObject* const* argv = bv::bind_optional_arguments(parser, args, nargs, kwnames, 4, 4, buffer);
    if (!argv)
        return nullptr;
    Solved<SimulatedFigures<false>> solved{};
    return simulated_call(state_of(module), parser.fname, argv, Solvers::any, solved) == Step::ok
        ? PyFloat_FromDouble(as_probability(solved.v[SimulatedFigures<false>::first]))
        : nullptr;
}

const char run_odds_doc[] = "run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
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
                            "final balance, answers for such runs too.";

PyObject* run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("run_odds", keywords);
    return odds_by(module, parser, args, nargs, kwnames, Solvers::any);
}

// The solver is positional only: solver_call takes it off before the parser runs, which is why
// `keywords` does not list it.
const char run_odds_by_doc[] =
    "_run_odds_by($module, solver, /, base_unit, initial_balance, goal, max_loss, *,\n"
    "             hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "run_odds solved by one solver alone, 'convolutions', 'kernel', 'stretches' or 'walk' (or 'extended',\n"
    "the convolutions in long double), or None where that\n"
    "solver cannot follow the run: for tests.";

PyObject* run_odds_by(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_run_odds_by", keywords);
    // Given a name and four amounts by position, nargs is 5; solver_call moves args on by one and
    // binds with nargs 4, so args + nargs still points at the first keyword value.
    return odds_by(module, parser, args, nargs, kwnames, std::nullopt);
}

const char walk_run_odds_doc[] = "_walk_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
                                 "               hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
                                 "--\n"
                                 "\n"
                                 "run_odds solved state by state, never on the lattice: for tests.";

PyObject* walk_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_walk_run_odds", keywords);
    // Solvers::walk skips the lattice but not the choice inside the walk: machine numbers still
    // serve where they can, and the Python objects elsewhere.
    return odds_by(module, parser, args, nargs, kwnames, Solvers::walk);
}

const char stretch_run_odds_doc[] =
    "_stretch_run_odds($module, /, base_unit, initial_balance, goal, max_loss, *,\n"
    "                  hit_probability=0.8108108108108109, max_states=MAX_STATES)\n"
    "--\n"
    "\n"
    "run_odds solved on the lattice stretch by stretch, never through its kernel (state by\n"
    "state where the lattice cannot follow the run): for tests.";

PyObject* stretch_run_odds(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("_stretch_run_odds", keywords);
    // Amounts or a round that the lattice cannot take make `stretches` bail, and as a solver is
    // given here, solver_call then asks the walk instead of answering None.
    return odds_by(module, parser, args, nargs, kwnames, Solvers::stretches);
}

}  // namespace odds
