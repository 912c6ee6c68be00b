// The checks of the module's arguments (cold).
#include "odds/inputs.hpp"

#include "common/calls.hpp"

#include <cstdint>
#include <cstring>

namespace odds {

using bv::Ref;

// Turns Python arguments into the numbers and solver choices that a run takes, or refuses them
// with a Python exception. Counts pass through whole_argument, which settles the type and reports
// overflow, so that its callers apply their own lower bounds; reals pass through check_real, then
// real_as_double, and hit_probability_of adds the range. A negative return means an exception is
// set, and the output may already have been written by then, so a caller tests the return first.
// Everything here needs the interpreter's lock.
int is_real(ModuleState& st, PyObject* x) noexcept
{
    // Floats and ints, subclasses such as bool included, skip the isinstance call, which can run
    // Python code and fail with -1.
    return PyFloat_Check(x) || PyLong_Check(x) ? 1 : PyObject_IsInstance(x, st.real.get());
}

int check_real(ModuleState& st, const char* fname, const char* name, PyObject* x) noexcept
{
    int real = is_real(st, x);
    if (real < 0)
        return -1;
    if (!real)
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a real number, not %.200s", fname, name,
                     Py_TYPE(x)->tp_name);
    return real ? 0 : -1;
}

int check_base_unit(const char* fname, PyObject* base_unit, const char* name) noexcept
{
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return -1;
    // Python's own comparison keeps an int or a Fraction exact, with no rounding to a double. A
    // NaN compares false and is refused below.
    int is_positive = PyObject_RichCompareBool(base_unit, zero.get(), Py_GT);
    if (is_positive < 0)
        return -1;
    if (!is_positive)
        PyErr_Format(PyExc_ValueError, "%s(): %s must be greater than 0, not %R", fname, name, base_unit);
    return is_positive ? 0 : -1;
}

namespace {

// An int argument (a bool is none) as a long long; `overflow` says where it lies beyond, as
// PyLong_AsLongLongAndOverflow says it.
int whole_argument(const char* fname, const char* name, PyObject* given, long long& value, int& overflow) noexcept
{
    // A float has no __index__ and is refused even when whole, like 3.0; bool is an int subclass,
    // so it needs its own test.
    if (!PyIndex_Check(given) || PyBool_Check(given)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be an integer, not %.200s", fname, name,
                     Py_TYPE(given)->tp_name);
        return -1;
    }
    Ref n = Ref::steal(PyNumber_Index(given));
    if (!n)
        return -1;
    overflow = 0;
    value = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
    // -1 is a valid value and also the error mark, so only a set exception tells them apart. An
    // int out of range sets `overflow` to 1 or -1 and no exception, and returns 0 here.
    return value == -1 && PyErr_Occurred() ? -1 : 0;
}

}  // namespace

int state_limit_of(const char* fname, PyObject* given, std::size_t& limit) noexcept
{
    limit = max_states;
    if (!given)
        return 0;
    long long value = 0;
    int overflow = 0;
    if (whole_argument(fname, "max_states", given, value, overflow) < 0)
        return -1;
    // Above MAX_STATES for a caller who will wait; past the machine's counts, no limit at all.
    if (overflow < 0 || (!overflow && value < 1)) {
        PyErr_Format(PyExc_ValueError, "%s(): max_states must be 1 or more (MAX_STATES, %zu, by default), not %R",
                     fname, max_states, given);
        return -1;
    }
    // Only a positive overflow gets this far: 2**63 arrives as value -1 with overflow 1, passes
    // the test above because of `!overflow`, and becomes SIZE_MAX.
    limit = overflow ? SIZE_MAX : static_cast<std::size_t>(value);
    return 0;
}

// `given` must not be null, and None is refused with TypeError, so a caller that accepts either
// handles it first.
int thread_count_of(const char* fname, PyObject* given, std::size_t& threads) noexcept
{
    long long value = 0;
    int overflow = 0;
    if (whole_argument(fname, "threads", given, value, overflow) < 0)
        return -1;
    if (overflow < 0 || (!overflow && value < 1)) {
        PyErr_Format(PyExc_ValueError, "%s(): threads must be 1 or more, or None, not %R", fname, given);
        return -1;
    }
    threads = overflow ? SIZE_MAX : static_cast<std::size_t>(value);
    return 0;
}

int level_count_of(const char* fname, PyObject* given, std::size_t& levels) noexcept
{
    long long value = 0;
    int overflow = 0;
    if (whole_argument(fname, "levels", given, value, overflow) < 0)
        return -1;
    // Unlike the other counts, 0 passes.
    if (overflow < 0 || (!overflow && value < 0)) {
        PyErr_Format(PyExc_ValueError, "%s(): levels must be 0 or more, not %R", fname, given);
        return -1;
    }
    // More levels than any progression has: the ladder raises IndexError where it runs out.
    levels = overflow ? SIZE_MAX : static_cast<std::size_t>(value);
    return 0;
}

int real_as_double(ModuleState& st, const char* fname, const char* name, PyObject* x, double& out) noexcept
{
    if (check_real(st, fname, name, x) < 0)
        return -1;
    out = PyFloat_AsDouble(x);
    // -1.0 may be a genuine value; an int too large for a double leaves OverflowError set.
    return out == -1.0 && PyErr_Occurred() ? -1 : 0;
}

int hit_probability_of(ModuleState& st, const char* fname, PyObject* given, double& p) noexcept
{
    p = european_hit_probability;
    if (!given)
        return 0;
    if (real_as_double(st, fname, "hit_probability", given, p) < 0)
        return -1;
    // Written as a negated range so that NaN, which fails both comparisons, is refused.
    if (!(p >= 0.0 && p <= 1.0)) {
        PyErr_Format(PyExc_ValueError, "%s(): hit_probability must be from 0 to 1, not %R", fname, given);
        return -1;
    }
    return 0;
}

// The solvers' names, as _run_odds_by and _live_odds_by take them: 0, or -1 with ValueError.
int solvers_of(PyObject* name, Solvers& out) noexcept
{
    // Solvers::any has no name here, so it cannot be asked for.
    static const struct {
        const char* name;
        Solvers solvers;
    } names[] = {{"kernel", Solvers::kernel},
                 {"stretches", Solvers::stretches},
                 {"walk", Solvers::walk},
                 {"convolutions", Solvers::convolution},
                 {"extended", Solvers::extended}};
    // A non-string gives null without an exception and falls through to the ValueError; a str that
    // cannot be encoded keeps its own error. The text belongs to `name`.
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    if (!text && PyErr_Occurred())
        return -1;
    for (const auto& n : names)
        if (text && std::strcmp(text, n.name) == 0) {
            out = n.solvers;
            return 0;
        }
    PyErr_Format(PyExc_ValueError, "solver must be 'convolutions', 'kernel', 'stretches', 'walk' or 'extended', not %R",
                 name);
    return -1;
}

Ref current_round(ModuleState& st) noexcept { return bv::attr(st.builtins.get(), st.round_name.get()); }

Ref current_prod(ModuleState& st) noexcept { return bv::attr(st.math.get(), st.prod_name.get()); }

}  // namespace odds
