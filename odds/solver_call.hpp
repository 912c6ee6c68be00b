// The callables of one run that differ only in the solvers they ask. The public call and its
// twins fall back on the walk where their solvers cannot follow the run; `_..._by`, which takes
// the solver's name before the run's arguments, answers None there.
#pragma once

#include "common/arguments.hpp"
#include "odds/inputs.hpp"
#include "odds/module_state.hpp"
#include "odds/solvers.hpp"

#include <optional>

namespace odds {

// `Positional` arguments by position or name, then hit_probability and max_states by name only.
// call(st, fname, argv, solvers, solved) gives a Step; result(st, solved) the call's object.
// `given` is the callable's own solvers, or nullopt for the name that comes first.
template <int Positional, class Figures, class Call, class Result>
PyObject* solver_call(PyObject* module, _PyArg_Parser& parser, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, std::optional<Solvers> given, Call&& call, Result&& result) noexcept
{
    Solvers solvers = given.value_or(Solvers::any);
    if (!given) {
        if (nargs < 1) {
            PyErr_Format(PyExc_TypeError, "%s() missing its first argument, the solver", parser.fname);
            return nullptr;
        }
        if (solvers_of(args[0], solvers) < 0)
            return nullptr;
        ++args;
        --nargs;
    }
    PyObject* buffer[Positional + 2];
    PyObject* const* argv = bv::bind_optional_arguments(parser, args, nargs, kwnames, Positional, Positional, buffer);
    if (!argv)
        return nullptr;
    ModuleState& st = state_of(module);
    Solved<Figures> solved{};
    Step s = call(st, parser.fname, argv, solvers, solved);
    if (s == Step::bail) {
        if (!given)
            Py_RETURN_NONE;
        s = call(st, parser.fname, argv, Solvers::walk, solved);
    }
    return s == Step::ok ? result(st, solved) : nullptr;
}

}  // namespace odds
