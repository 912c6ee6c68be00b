// The module's named tuple results.
#include "odds/results.hpp"

#include "common/calls.hpp"

#include <limits>

namespace odds {

using bv::Ref;

// Creates the named tuple types of the results and fills their instances from the solvers'
// figures. named_tuple_type builds a type through collections.namedtuple from a table of fields;
// odds_result and live_odds_result turn the solved figures into an array of Python objects, which
// named_result packs into an instance. Values meet their fields by position alone, so a table and
// the array that fills it must change together.
Ref named_tuple_type(const char* name, const char* doc, const Field* fields, Py_ssize_t nan_defaults) noexcept
{
    Ref collections = Ref::steal(PyImport_ImportModule("collections"));
    Ref names = Ref::steal(PyList_New(0));
    if (!collections || !names)
        return {};
    // The table carries no length: the entry with a null name ends it, here and in the loop over
    // the docs below.
    for (const Field* f = fields; f->name; ++f) {
        Ref field = Ref::steal(PyUnicode_FromString(f->name));
        if (!field || PyList_Append(names.get(), field.get()) < 0)
            return {};
    }
    Ref factory = bv::attr(collections.get(), "namedtuple");
    Ref type_name = Ref::steal(PyUnicode_FromString(name));
    Ref module_name = Ref::steal(PyUnicode_FromString("belvane_odds"));
    // These name the last two arguments of the call below, which reads namedtuple(type_name,
    // names, module=..., defaults=...). Without the module, the type would not report belvane_odds
    // as its home, where pickle looks it up.
    Ref kwnames = Ref::steal(Py_BuildValue("(ss)", "module", "defaults"));
    Ref defaults = Ref::steal(PyTuple_New(nan_defaults));
    if (!factory || !type_name || !module_name || !kwnames || !defaults)
        return {};
    // namedtuple gives defaults to the rightmost fields: 4 of them over live_odds_fields would
    // cover the four expected_balance_if_ fields. More defaults than fields make it raise
    // TypeError.
    for (Py_ssize_t i = 0; i < nan_defaults; ++i) {
        PyObject* nan = PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN());
        if (!nan)
            return {};
        // The tuple takes over the reference, so nan needs no release here.
        PyTuple_SET_ITEM(defaults.get(), i, nan);
    }
    Ref type =
        bv::call_kw(factory.get(), kwnames.get(), type_name.get(), names.get(), module_name.get(), defaults.get());
    Ref text = type ? Ref::steal(PyUnicode_FromString(doc)) : Ref();
    if (!text || PyObject_SetAttrString(type.get(), "__doc__", text.get()) < 0)
        return {};
    // Read from the type, a field gives its descriptor and not a value; the descriptor's __doc__
    // is what help() shows for the field.
    for (const Field* f = fields; f->name; ++f) {
        Ref getter = bv::attr(type.get(), f->name);
        Ref text = Ref::steal(PyUnicode_FromString(f->doc));
        if (!getter || !text || PyObject_SetAttrString(getter.get(), "__doc__", text.get()) < 0)
            return {};
    }
    return type;
}

// Takes the items over, leaving the array's references empty on success. A null item stands for a
// creation that failed, so its exception is passed on before anything is packed. n must equal the
// type's number of fields, because tuple's own constructor does not compare them.
PyObject* named_result(PyObject* type, Ref* items, Py_ssize_t n) noexcept
{
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!items[i])
            return nullptr;
    Ref values = Ref::steal(PyTuple_New(n));
    if (!values)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(values.get(), i, items[i].release());
    // What the type's _make does: tuple.__new__(type, values), without a Python-level call.
    Ref args = Ref::steal(PyTuple_Pack(1, values.get()));
    // tuple's constructor is called with the subclass as the type to make, and takes one argument,
    // the sequence of values; hence the tuple within a tuple.
    return args ? PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(type), args.get(), nullptr) : nullptr;
}

// In the order in which odds_result lists its items.
const Field odds_fields[] = {
    {"chance", "the probability that the run reaches its goal"},
    {"expected_balance", "the expected final balance"},
    {"expected_balance_if_missed", "the expected final balance of the runs that miss the goal (nan when none can)"},
    {"expected_spins", "the expected number of spins"},
    {"states",
     "the number of run states solved by the solver that answered: the lattice's states where it "
     "solves, else the distinct states reached, final ones included"},
    {nullptr, nullptr},
};

const char odds_type_doc[] = "The exact odds of one simulated run.";

// In the order in which live_odds_result lists its items; the four balances that may be nan stand
// last, where defaults can reach them.
const Field live_odds_fields[] = {
    {"won", "the probability of the outcome \"Won\""},
    {"lost", "the probability of the outcome \"Lost\""},
    {"table_limit", "the probability of the outcome \"Table Limit\""},
    {"tied", "the probability of the outcome \"Tied\""},
    {"expected_balance", "the expected final balance"},
    {"expected_spins", "the expected number of spins bet"},
    {"states",
     "the number of run states solved by the solver that answered: the lattice's states where it "
     "solves, else the distinct states reached, those at which the run places a stake (its final "
     "states are computed where they are reached, not kept)"},
    {"expected_balance_if_won", "the expected final balance of the runs that end \"Won\" (nan when none can)"},
    {"expected_balance_if_lost", "the expected final balance of the runs that end \"Lost\" (nan when none can)"},
    {"expected_balance_if_table_limit",
     "the expected final balance of the runs that end \"Table Limit\" (nan when none can)"},
    {"expected_balance_if_tied", "the expected final balance of the runs that end \"Tied\" (nan when none can)"},
    {nullptr, nullptr},
};

const char live_odds_type_doc[] =
    "The exact odds of one live run: the probabilities of its four outcomes, its expected final\n"
    "balance and number of spins bet, the number of states solved, and the expected final balance\n"
    "given each outcome.";

namespace {

Ref as_float(double x) noexcept { return Ref::steal(PyFloat_FromDouble(x)); }
Ref as_chance(double x) noexcept { return as_float(as_probability(x)); }

// The expected final balance given an outcome: nan where it cannot happen.
template <class F>
Ref given(const Solved<F>& s, std::size_t outcome, PyObject* nan) noexcept
{
    // The balance figure is already weighted by the outcome's probability, so dividing by that
    // probability gives the mean within the outcome: a figure of 30 at a chance of 0.25 is a
    // balance of 120. The test also keeps a zero chance out of the division.
    const double chance = s.v[F::indicator(outcome)];
    return chance > 0.0 ? as_float(s.v[F::balance(outcome)] / chance) : Ref::borrow(nan);
}

template <class F>
double expected_balance(const Solved<F>& s) noexcept
{
    // The weighted parts add up without a division: 120 at chance 0.25 and 60 at 0.75 are stored
    // as 30 and 45, which give 75.
    double sum = 0.0;
    for (std::size_t o = 0; o < F::outcomes; ++o)
        sum += s.v[F::balance(o)];
    return sum;
}

}  // namespace

PyObject* odds_result(PyObject* type, PyObject* nan, const Solved<SimulatedFigures<true>>& s) noexcept
{
    using F = SimulatedFigures<true>;
    // The chance of missing the goal is not a field of its own; it serves only as the divisor in
    // given().
    Ref items[] = {as_chance(s.v[F::indicator(goal_reached)]), as_float(expected_balance(s)),
                   given(s, goal_missed, nan), as_float(s.v[F::spins]), Ref::steal(PyLong_FromSize_t(s.states))};
    return named_result(type, items, 5);
}

PyObject* live_odds_result(PyObject* type, PyObject* nan, const Solved<LiveFigures<true>>& s) noexcept
{
    using F = LiveFigures<true>;
    // given() divides by the raw indicator, not by the value that as_chance has passed through
    // as_probability.
    Ref items[] = {as_chance(s.v[F::indicator(live_won)]),
                   as_chance(s.v[F::indicator(live_lost)]),
                   as_chance(s.v[F::indicator(live_table_limit)]),
                   as_chance(s.v[F::indicator(live_tied)]),
                   as_float(expected_balance(s)),
                   as_float(s.v[F::spins]),
                   Ref::steal(PyLong_FromSize_t(s.states)),
                   given(s, live_won, nan),
                   given(s, live_lost, nan),
                   given(s, live_table_limit, nan),
                   given(s, live_tied, nan)};
    return named_result(type, items, 11);
}

}  // namespace odds
