// The module's refusals (cold).
#include "odds/refusal.hpp"

#include <algorithm>

namespace odds {

using bv::Ref;

// Defines the exception for a setting that exceeds a limit and raises it with its figures
// attached. too_large runs inside the context's lock: message_of picks the wording from the
// solver, the measure and the limit, the exception type is called with that text, and the figures
// are set as attributes before the instance becomes the current exception. Where one of these
// steps fails, the exception of that step stays set instead, so Step::error comes with an
// exception either way.
Ref make_too_large_type() noexcept
{
    return Ref::steal(PyErr_NewExceptionWithDoc(
        "belvane_odds.TooLarge",
        "A setting that the solver which would answer it cannot solve within the limits of the call:\n"
        "more states than max_states, more memory than a call may take, or more states than the\n"
        "state-by-state solver keeps. A ValueError. Attributes: needed (what the solver needs, an\n"
        "int, or None where it knows only that it needs more than the limit), limit (the limit in\n"
        "force), unit (\"states\" or \"bytes\") and solver (\"kernel\", \"stretches\" or \"walk\").",
        PyExc_ValueError, nullptr));
}

namespace {

// Only the first letter is read, so each solver name needs its own; message_of tells the walk by
// its 'w' in the same way.
const char* solver_words(const char* solver) noexcept
{
    switch (solver[0]) {
    case 'k': return "the lattice's kernel solver";
    case 's': return "the lattice solved stretch by stretch";
    default: return "the state-by-state solver";
    }
}

// Figures past 2**63 show as that much.
unsigned long long whole(double x) noexcept { return static_cast<unsigned long long>(std::min(x, 0x1p63)); }

Ref message_of(const char* solver, double needed, std::size_t limit, Measure measure) noexcept
{
    const char* name = solver_words(solver);
    // The need is cut to whole MiB and one is added, so that it shows above the limit even when it
    // is over by a fraction: 100.5 MiB against a limit of 100 reads as 101.
    if (measure == Measure::bytes)
        return Ref::steal(PyUnicode_FromFormat(
            "this setting needs %llu MiB to solve on %s, more than the %zu MiB that a call may take: a smaller "
            "loss limit, or a larger base unit, needs less",
            whole(needed / (1 << 20)) + 1, name, limit >> 20));
    // Only the walk stopped at its own ceiling gets this text; under another limit it falls
    // through to the wordings below.
    if (solver[0] == 'w' && limit == walk_states)
        return Ref::steal(PyUnicode_FromFormat(
            "this setting reaches more than %zu run states, the most that the state-by-state solver keeps (for "
            "amounts that are not machine ints and floats on the cent grid, a replaced round or math.prod, or a "
            "progression entry below 1); a smaller goal or loss limit, or a larger base unit, has fewer",
            limit));
    const char* limit_name = limit == max_states ? "MAX_STATES" : "max_states";
    // Tested before whole(needed) is reached below, since a negative count means "unknown" and has
    // no unsigned value to print.
    if (needed < 0)
        return Ref::steal(PyUnicode_FromFormat(
            "this setting reaches more than %s = %zu run states; %s keeps no more: a smaller goal or loss limit, or "
            "a larger base unit, has fewer",
            limit_name, limit, name));
    return Ref::steal(PyUnicode_FromFormat(
        "this setting reaches more than %s = %zu run states; it has %llu on %s: a smaller goal or loss limit, or a "
        "larger base unit, has fewer",
        limit_name, limit, whole(needed), name));
}

// A null value means that making it failed with its exception set; passing that on as -1 lets the
// caller chain creation and setting in one condition.
int set_attribute(PyObject* error, const char* name, Ref value) noexcept
{
    return value ? PyObject_SetAttrString(error, name, value.get()) : -1;
}

}  // namespace

Step too_large(Context& c, const char* solver, double needed, std::size_t limit, Measure measure) noexcept
{
    c.with_lock([&] {
        Ref message = message_of(solver, needed, limit, measure);
        Ref error = message ? Ref::steal(PyObject_CallOneArg(c.too_large(), message.get())) : Ref();
        // The chain stops at the first failure. A needed of -1 becomes None, while 12345.0 becomes
        // the int 12345.
        if (!error
            || set_attribute(error.get(), "needed",
                             needed < 0 ? Ref::borrow(Py_None) : Ref::steal(PyLong_FromUnsignedLongLong(whole(needed))))
                < 0
            || set_attribute(error.get(), "limit", Ref::steal(PyLong_FromSize_t(limit))) < 0
            || set_attribute(error.get(), "unit",
                             Ref::steal(PyUnicode_FromString(measure == Measure::states ? "states" : "bytes")))
                < 0
            || set_attribute(error.get(), "solver", Ref::steal(PyUnicode_FromString(solver))) < 0)
            return;
        PyErr_SetObject(c.too_large(), error.get());
    });
    return Step::error;
}

}  // namespace odds
