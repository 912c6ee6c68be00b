// live_stakes: the stakes that the live run places level by level, by its own rule.
#include "common/arguments.hpp"
#include "odds/callables.hpp"
#include "odds/inputs.hpp"
#include "odds/live_ladder.hpp"
#include "odds/progression.hpp"

namespace odds {

using bv::Ref;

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

PyObject* live_stakes(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "progression", "levels", nullptr};
    static _PyArg_Parser parser = bv::arg_parser("live_stakes", keywords);
    // One slot for each name in keywords. argv may point into this array, so it has to live as
    // long as argv is read.
    PyObject* buffer[3];
    PyObject* const* argv = bv::bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!argv)
        return nullptr;
    ModuleState& st = state_of(module);
    if (check_real(st, parser.fname, "base_unit", argv[0]) < 0)
        return nullptr;
    Context context(st.too_large.get());
    Ref entries = progression_entries(st, parser.fname, argv[1], context);
    std::size_t levels = 0;
    // As in live_call, the value check of base_unit comes last, after the other arguments have
    // been checked.
    if (!entries || level_count_of(parser.fname, argv[2], levels) < 0 || check_base_unit(parser.fname, argv[0]) < 0)
        return nullptr;
    // prod is looked up only if round was found and stays empty otherwise, so the one test below
    // covers both.
    Ref round = current_round(st);
    Ref prod = round ? current_prod(st) : Ref();
    if (!prod)
        return nullptr;
    // The ladder is given raw pointers; round, prod and entries are declared before it and so
    // outlive it.
    LiveLadder<bv::ObjectArithmetic> ladder({round.get()}, argv[0], prod.get(), context);
    if (ladder.init(entries.get()) != Step::ok)
        return nullptr;
    Ref stakes = Ref::steal(PyList_New(0));
    if (!stakes)
        return nullptr;
    // Level k = 0 is the first stake. With 3 entries there are 3 + 1001 = 1004 levels, so k = 1003
    // is the last; asking for 1005 fails at k = 1004, and the stakes gathered so far are dropped
    // with the list.
    for (std::size_t k = 0; k < levels; ++k) {
        Ref stake;
        // PyList_Append takes a reference of its own, so stake can release its one at the end of
        // each turn.
        if (ladder.stake(k, stake) != Step::ok || PyList_Append(stakes.get(), stake.get()) < 0)
            return nullptr;
    }
    return stakes.release();
}

}  // namespace odds
