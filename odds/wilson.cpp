// The Wilson score interval of an observed rate, with the normal quantile it needs.
#include "odds/wilson.hpp"

#include "common/arguments.hpp"
#include "odds/callables.hpp"
#include "odds/inputs.hpp"
#include "odds/module_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace odds {

namespace {

// a[0] * r**(n-1) + ... + a[n-1], as ((a[0] * r + a[1]) * r + ...) + a[n-1].
template <std::size_t n>
double horner(const double (&a)[n], double r) noexcept
{
    // For coefficients {2, 3, 4} at r = 10, x goes 2, 23, 234. Starting from a[0] is why the
    // tables must list the highest power first.
    double x = a[0];
    for (std::size_t i = 1; i < n; ++i)
        x = x * r + a[i];
    return x;
}

// Wichura's coefficients, from the highest power down.
constexpr double central_num[] = {2.5090809287301226727e+3, 3.3430575583588128105e+4, 6.7265770927008700853e+4,
                                  4.5921953931549871457e+4, 1.3731693765509461125e+4, 1.9715909503065514427e+3,
                                  1.3314166789178437745e+2, 3.3871328727963666080e+0};
// The last coefficient is 1.0, so at r = 0 the quotient is simply the last numerator coefficient,
// about 3.387.
constexpr double central_den[] = {
    5.2264952788528545610e+3, 2.8729085735721942674e+4, 3.9307895800092710610e+4, 2.1213794301586595867e+4,
    5.3941960214247511077e+3, 6.8718700749205790830e+2, 4.2313330701600911252e+1, 1.0};
constexpr double near_num[] = {7.74545014278341407640e-4, 2.27238449892691845833e-2, 2.41780725177450611770e-1,
                               1.27045825245236838258e+0, 3.64784832476320460504e+0, 5.76949722146069140550e+0,
                               4.63033784615654529590e+0, 1.42343711074968357734e+0};
constexpr double near_den[] = {
    1.05075007164441684324e-9, 5.47593808499534494600e-4, 1.51986665636164571966e-2, 1.48103976427480074590e-1,
    6.89767334985100004550e-1, 1.67638483018380384940e+0, 2.05319162663775882187e+0, 1.0};
constexpr double far_num[] = {2.01033439929228813265e-7, 2.71155556874348757815e-5, 1.24266094738807843860e-3,
                              2.65321895265761230930e-2, 2.96560571828504891230e-1, 1.78482653991729133580e+0,
                              5.46378491116411436990e+0, 6.65790464350110377720e+0};
constexpr double far_den[] = {
    2.04426310338993978564e-15, 1.42151175831644588870e-7, 1.84631831751005468180e-5, 7.86869131145613259100e-4,
    1.48753612908506148525e-2,  1.36929880922735805310e-1, 5.99832206555887937690e-1, 1.0};

}  // namespace

// Wichura's algorithm AS241 (PPND16): the standard normal quantile to about 1e-16 relative.
double normal_quantile(double p) noexcept
{
    // The central fit covers p from 0.075 to 0.925. As 0.180625 is 0.425 squared, r falls from
    // that value at the median to 0 at either edge. The factor q gives the result its sign, and
    // exactly 0 at p = 0.5.
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return horner(central_num, r) * q / horner(central_den, r);
    }
    // Works on the smaller tail, p below the median and 1 - p above it, so one pair of fits serves
    // both sides. For p = 0.975 the tail is 0.025 and r is about 1.92.
    double r = std::sqrt(-std::log(q <= 0.0 ? p : 1.0 - p));
    double num, den;
    // r = 5 corresponds to a tail of exp(-25), about 1.4e-11. The shifts by 1.6 and 5 belong to
    // their coefficient tables and cannot be changed separately.
    if (r <= 5.0) {
        r -= 1.6;
        num = horner(near_num, r);
        den = horner(near_den, r);
    } else {
        r -= 5.0;
        num = horner(far_num, r);
        den = horner(far_den, r);
    }
    const double x = num / den;
    // The tail fits give a magnitude, so the lower tail needs its sign put back.
    return q < 0.0 ? -x : x;
}

Interval wilson(double successes, double trials, double confidence) noexcept
{
    // Half of the excluded probability lies in each tail: confidence 0.95 asks for the quantile at
    // 0.975, about 1.96.
    const double z = normal_quantile((1.0 + confidence) / 2.0);
    const double n = trials;
    const double rate = successes / n;
    const double z2 = z * z;
    const double scale = 1.0 + z2 / n;
    // The centre is drawn from the observed rate towards 1/2, less so as n grows. With 0 successes
    // of 10 at 0.95, centre and half are both about 0.139, giving an interval from 0 to about
    // 0.277.
    const double centre = (rate + z2 / (2.0 * n)) / scale;
    const double half = z * std::sqrt(rate * (1.0 - rate) / n + z2 / (4.0 * n * n)) / scale;
    // At a rate of 0 or 1 the bound is exactly the rate; the formula leaves rounding there.
    return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
            successes == trials ? 1.0 : std::min(1.0, centre + half)};
}

namespace {

using bv::Ref;

int count_as_double(const char* name, PyObject* x, double& out) noexcept
{
    // A bool is an int subclass and would pass the index check, so it is refused by name.
    if (!PyIndex_Check(x) || PyBool_Check(x)) {
        PyErr_Format(PyExc_TypeError, "wilson_interval() argument '%s' must be an integer, not %.200s", name,
                     Py_TYPE(x)->tp_name);
        return -1;
    }
    Ref n = Ref::steal(PyNumber_Index(x));
    if (!n)
        return -1;
    out = PyLong_AsDouble(n.get());
    // -1.0 is also a valid conversion, so only a pending exception, such as the OverflowError of a
    // huge int, marks failure. Negative counts pass here and are left to the caller's range
    // checks.
    return out == -1.0 && PyErr_Occurred() ? -1 : 0;
}

}  // namespace

// Python reads the text before the "--" line as the signature, so it has to agree with the
// keywords and the default in the function below.
const char wilson_interval_doc[] =
    "wilson_interval($module, /, successes, trials, confidence=0.95)\n"
    "--\n"
    "\n"
    "The Wilson score interval of the rate successes / trials at the given confidence, as a\n"
    "pair of floats (low, high) within 0 and 1.";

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
    // An omitted confidence leaves argv[2] null and the default 0.95 in place.
    if (argv[2] && real_as_double(state_of(module), "wilson_interval", "confidence", argv[2], confidence) < 0)
        return nullptr;
    // Checked ahead of wilson(), which divides by trials.
    if (!(trials > 0)) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): trials must be greater than 0, not %R", argv[1]);
        return nullptr;
    }
    // The counts themselves are compared: as doubles, counts past 2**53 could look equal.
    int within = successes >= 0 ? PyObject_RichCompareBool(argv[0], argv[1], Py_LE) : 0;
    if (within < 0)
        return nullptr;
    // Reached with 0 either when successes is negative, without any comparison, or when it exceeds
    // trials.
    if (!within) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): successes must be from 0 to trials (%R), not %R", argv[1],
                     argv[0]);
        return nullptr;
    }
    // Written as a negated range so that a NaN is refused too. The default passes, so argv[2] is
    // not null when the message formats it.
    if (!(confidence > 0.0 && confidence < 1.0)) {
        PyErr_Format(PyExc_ValueError, "wilson_interval(): confidence must be between 0 and 1, not %R", argv[2]);
        return nullptr;
    }
    Interval w = wilson(successes, trials, confidence);
    return Py_BuildValue("(dd)", w.low, w.high);
}

}  // namespace odds
