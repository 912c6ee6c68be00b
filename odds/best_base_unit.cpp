// best_live_base_unit: the candidate base unit whose live run is the best by a criterion, chosen
// as Belvane_Optimal_Base_Unit chooses among the host's candidates.
#include "common/arguments.hpp"
#include "common/pending_error.hpp"
#include "odds/callables.hpp"
#include "odds/inputs.hpp"
#include "odds/live_call.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace odds {

using bv::Ref;

namespace {

// More candidates than any host offers; an endless iterable ends here, not in the memory.
constexpr Py_ssize_t most_candidates = 1'000'000;

const char* const keywords[] = {"candidates",     "initial_balance", "goal",       "max_loss",  "progression",
                                "table_limit",    "hit_probability", "max_states", "criterion", "max_loss_if_lost",
                                "skip_too_large", "threads",         nullptr};

enum class Criterion : std::uint8_t { won, expected_balance };

// The candidates as a new list, read with signal checks and at most most_candidates of them.
Ref read_candidates(PyObject* given, Context& context) noexcept
{
    if (!Py_TYPE(given)->tp_iter && !PySequence_Check(given)) {
        PyErr_Format(PyExc_TypeError, "best_live_base_unit() argument 'candidates' must be iterable, not %.200s",
                     Py_TYPE(given)->tp_name);
        return {};
    }
    Ref iterator = Ref::steal(PyObject_GetIter(given));
    Ref candidates = iterator ? Ref::steal(PyList_New(0)) : Ref();
    if (!candidates)
        return {};
    for (;;) {
        if (context.object_step() < 0)
            return {};
        Ref item = Ref::steal(PyIter_Next(iterator.get()));
        if (!item)
            return PyErr_Occurred() ? Ref() : std::move(candidates);
        if (PyList_GET_SIZE(candidates.get()) == most_candidates) {
            PyErr_Format(PyExc_ValueError, "best_live_base_unit(): candidates holds more than %zd base units",
                         most_candidates);
            return {};
        }
        if (PyList_Append(candidates.get(), item.get()) < 0)
            return {};
    }
}

int criterion_of(PyObject* given, Criterion& out) noexcept
{
    out = Criterion::won;
    if (!given)
        return 0;
    const char* text = PyUnicode_Check(given) ? PyUnicode_AsUTF8(given) : nullptr;
    if (!text && PyErr_Occurred())
        return -1;
    if (text && std::strcmp(text, "won") == 0)
        return 0;
    if (text && std::strcmp(text, "expected_balance") == 0) {
        out = Criterion::expected_balance;
        return 0;
    }
    PyErr_Format(PyExc_ValueError, "best_live_base_unit(): criterion must be 'won' or 'expected_balance', not %R",
                 given);
    return -1;
}

// The scoring of one call: its criterion and bound, over every candidate that is run.
struct Scoring {
    Criterion criterion;
    bool bounded;      // by an average loss when losing
    double most_loss;  // that bound
    double initial;    // the initial balance, as the average loss reads it
    bool skip;         // a candidate refused as too large is left out
    PyObject* too_large;

    double not_run() const noexcept
    {
        return criterion == Criterion::won ? 0.0 : -std::numeric_limits<double>::infinity();
    }

    // The candidate's score from its figures.
    template <class F>
    double of(const Solved<F>& s) const noexcept
    {
        if constexpr (F::every) {
            const double lost = s.v[F::indicator(live_lost)];
            if (bounded && lost > 0.0 && initial - s.v[F::balance(live_lost)] / lost > most_loss)
                return not_run();
            if (criterion == Criterion::won)
                return as_probability(s.v[F::indicator(live_won)]);
            double balance = 0.0;
            for (std::size_t o = 0; o < F::outcomes; ++o)
                balance += s.v[F::balance(o)];
            return balance;
        } else {
            return as_probability(s.v[F::first]);
        }
    }
};

// A candidate: whether it is run, and what its run gave: its score, its refusal as too large
// (left out where the call skips those), or its error, held.
struct Candidate {
    PyObject* base_unit;  // borrowed
    bool run = false;
    double score = 0.0;
    bool refused = false;
    PyObject* error = nullptr;  // owned
};

// What the threads that solve a call's candidates share. Nothing in it refers to the calling
// thread's stack, which a thread that the interpreter ends at its exit leaves behind.
struct Work {
    ModuleState* st;
    LiveSetting setting;
    Solving how;
    Scoring scoring;
    std::vector<Candidate> candidates;
    std::vector<std::size_t> runs;  // the candidates that are run, in order
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> failed{false};  // a candidate's run failed: no later one is taken
    std::mutex mutex;
    std::condition_variable done;
    std::size_t helpers = 0;     // threads still at work
    std::atomic<int> owners{1};  // the calling thread and each helper: the last one frees it

    void release() noexcept
    {
        if (owners.fetch_sub(1) == 1)
            delete this;
    }
};

// One candidate's run solved and scored, with the interpreter's lock held (a solver on machine
// numbers releases it while it solves). False where the call was interrupted.
bool score_run(Work& w, Candidate& c, Context& context) noexcept
{
    LiveSetting setting = w.setting;
    setting.base_unit = c.base_unit;
    Step s;
    if (w.scoring.criterion == Criterion::won && !w.scoring.bounded) {
        Solved<LiveFigures<false>> solved{};
        s = solve_live(*w.st, setting, w.how, context, solved);
        c.score = s == Step::ok ? w.scoring.of(solved) : 0.0;
    } else {
        Solved<LiveFigures<true>> solved{};
        s = solve_live(*w.st, setting, w.how, context, solved);
        c.score = s == Step::ok ? w.scoring.of(solved) : 0.0;
    }
    if (s == Step::ok)
        return true;
    if (context.interrupted())
        return false;
    c.refused = PyErr_ExceptionMatches(w.scoring.too_large);
    c.error = PyErr_GetRaisedException();
    // A failure ends the call as in one thread: every candidate before it is already taken.
    if (!(c.refused && w.scoring.skip))
        w.failed = true;
    return true;
}

// Takes the next candidate to run until none is left: false where the call was interrupted.
// The signal checks of a thread count on from one candidate to the next, so that many short
// runs check as often as one long one.
bool take_runs(Work& w) noexcept
{
    Context context(w.st->too_large.get(), &w.cancelled);
    for (;;) {
        const std::size_t i = w.next.fetch_add(1);
        if (i >= w.runs.size() || w.cancelled.load() || w.failed.load())
            return true;
        if (context.object_step() < 0 || !score_run(w, w.candidates[w.runs[i]], context))
            return false;
    }
}

// A thread that helps, on a thread state of its own, until no candidate is left.
void help(Work* work, PyThreadState* state) noexcept
{
    PyEval_RestoreThread(state);
    if (!take_runs(*work)) {
        PyErr_Clear();  // the interruption is the calling thread's to report
        work->cancelled = true;
    }
    PyThreadState_Clear(state);
    PyThreadState_DeleteCurrent();
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        --work->helpers;
        work->done.notify_all();
    }
    work->release();
}

// Runs every candidate of `w.runs`, on this thread and threads - 1 more. The calling thread
// checks for signals meanwhile: at one (Ctrl-C) every thread stops at its next check. 0, or -1
// with the exception of the signal handler.
int run_all(Work* w, std::size_t threads) noexcept
{
    threads = std::min(threads, w->runs.size());
    for (std::size_t t = 1; t < threads; ++t) {
        PyThreadState* state = PyThreadState_New(PyThreadState_GetInterpreter(PyThreadState_Get()));
        if (!state)
            break;
        {
            std::lock_guard<std::mutex> lock(w->mutex);
            ++w->helpers;
        }
        ++w->owners;
        try {
            std::thread(help, w, state).detach();
        } catch (const std::exception&) {
            // No more threads: those started, and this one, do the work.
            PyThreadState_Clear(state);
            PyThreadState_Delete(state);
            --w->owners;
            std::lock_guard<std::mutex> lock(w->mutex);
            --w->helpers;
            break;
        }
    }
    Ref interruption;  // held while the helpers finish
    if (!take_runs(*w)) {
        interruption = Ref::steal(PyErr_GetRaisedException());
        w->cancelled = true;
    }
    for (;;) {
        bool finished = false;
        Py_BEGIN_ALLOW_THREADS;
        {
            std::unique_lock<std::mutex> lock(w->mutex);
            finished = w->done.wait_for(lock, std::chrono::milliseconds(5), [&] { return w->helpers == 0; });
        }
        Py_END_ALLOW_THREADS;
        if (finished)
            break;
        if (!interruption && PyErr_CheckSignals() < 0) {
            interruption = Ref::steal(PyErr_GetRaisedException());
            w->cancelled = true;
        }
    }
    if (!interruption)
        return 0;
    PyErr_SetRaisedException(interruption.release());
    return -1;
}

// Whether every run of the call is on machine numbers: its amounts, its candidates that are run
// and its progression's entries machine ints and floats, with the built-in round and math.prod.
bool machine_runs(ModuleState& st, const LiveCall& call, const Work& w) noexcept
{
    Amount a;
    if (call.round.get() != st.round.get() || call.prod.get() != st.prod.get())
        return false;
    for (PyObject* x : {call.initial_balance, call.goal, call.max_loss, call.table_limit})
        if (!bv::as_amount(x, a))
            return false;
    for (const std::size_t i : w.runs)
        if (!bv::as_amount(w.candidates[i].base_unit, a))
            return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(call.entries.get()); ++i)
        if (!bv::as_amount(PyList_GET_ITEM(call.entries.get(), i), a))
            return false;
    return true;
}

}  // namespace

const char best_live_base_unit_doc[] =
    "best_live_base_unit($module, /, candidates, initial_balance, goal, max_loss, progression,\n"
    "                    table_limit, *, hit_probability=0.8108108108108109,\n"
    "                    max_states=MAX_STATES, criterion='won', max_loss_if_lost=None,\n"
    "                    skip_too_large=False, threads=None)\n"
    "--\n"
    "\n"
    "The candidate base unit whose live run is the best by `criterion`, as a pair (candidate,\n"
    "score), chosen as Belvane_Optimal_Base_Unit chooses: a candidate above the goal, the balance\n"
    "or the loss limit is not run and scores as the worst, and a tie goes to the first in order.\n"
    "Every candidate must be a real number, and one that is run greater than 0.\n"
    "\n"
    "criterion 'won' (the default) scores the probability of \"Won\" (0.0 for a candidate not\n"
    "run); 'expected_balance' the expected final balance (-inf for one not run). With\n"
    "max_loss_if_lost, a candidate whose runs that end \"Lost\" lose more than that on average\n"
    "(initial_balance less their expected final balance) scores as one not run. With\n"
    "skip_too_large, a candidate refused with TooLarge is left out, and the result is a triple\n"
    "(candidate, score, the list of the candidates refused); where every candidate is refused,\n"
    "the first refusal is raised. The other parameters are those of live_odds; max_states limits\n"
    "each candidate's run. threads is the number of threads that solve the candidates (None: one\n"
    "per core); the choice is the same whatever their number.";

PyObject* best_live_base_unit(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static _PyArg_Parser parser = bv::arg_parser("best_live_base_unit", keywords);
    PyObject* argv[12];
    if (!bv::bind_optional_arguments(parser, args, nargs, kwnames, 6, 6, argv))
        return nullptr;
    ModuleState& st = state_of(module);
    Context context(st.too_large.get());
    Ref candidates = read_candidates(argv[0], context);
    if (!candidates)
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(candidates.get());
    if (n == 0) {
        PyErr_SetString(PyExc_ValueError, "best_live_base_unit(): candidates is empty");
        return nullptr;
    }
    LiveCall call;
    Scoring scoring{Criterion::won, false, 0.0, 0.0, false, st.too_large.get()};
    if (check_live_call(st, parser.fname, argv, context, call) < 0 || criterion_of(argv[8], scoring.criterion) < 0)
        return nullptr;
    if (argv[9] && argv[9] != Py_None) {
        scoring.bounded = true;
        if (real_as_double(st, parser.fname, "max_loss_if_lost", argv[9], scoring.most_loss) < 0
            || real_as_double(st, parser.fname, "initial_balance", call.initial_balance, scoring.initial) < 0)
            return nullptr;
    }
    if (argv[10]) {
        int skip = PyObject_IsTrue(argv[10]);
        if (skip < 0)
            return nullptr;
        scoring.skip = skip;
    }
    std::size_t threads = 0;
    if (argv[11] && argv[11] != Py_None && thread_count_of(parser.fname, argv[11], threads) < 0)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (context.object_step() < 0)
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

    // Freed by the last of the threads that use it (a thread the interpreter ends at its exit
    // leaves it to the others).
    std::unique_ptr<Work, void (*)(Work*)> work(new (std::nothrow) Work(), [](Work* x) { x->release(); });
    if (!work)
        return PyErr_NoMemory();
    Work& w = *work;
    w.st = &st;
    w.setting = call.setting(nullptr);
    w.how = call.solving();
    w.scoring = scoring;
    w.candidates.resize(static_cast<std::size_t>(n));
    // Which candidates are run: those that fit the goal, the balance and the loss limit, tested
    // in this order, and only those need be a base unit a run can end with. One that fails a
    // test stops the call where a candidate run before it would have stopped it first.
    Ref failed;
    for (Py_ssize_t i = 0; i < n && !failed; ++i) {
        Candidate& c = w.candidates[static_cast<std::size_t>(i)];
        c.base_unit = PyList_GET_ITEM(candidates.get(), i);
        c.score = scoring.not_run();
        int admissible = context.object_step() < 0 ? -1 : PyObject_RichCompareBool(c.base_unit, call.goal, Py_LE);
        if (admissible > 0)
            admissible = PyObject_RichCompareBool(c.base_unit, call.initial_balance, Py_LE);
        if (admissible > 0)
            admissible = PyObject_RichCompareBool(c.base_unit, call.max_loss, Py_LE);
        char name[40];
        PyOS_snprintf(name, sizeof name, "candidates[%zd]", i);
        if (admissible > 0 && check_base_unit(parser.fname, c.base_unit, name) < 0)
            admissible = -1;
        if (admissible < 0)
            failed = Ref::steal(PyErr_GetRaisedException());
        else if (admissible)
            w.runs.push_back(static_cast<std::size_t>(i));
        c.run = admissible > 0;
    }
    // Other threads only where every run is on machine numbers, which call no Python code of a
    // caller's own, so that the runs are the same in any order.
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    if (threads > 1 && !machine_runs(st, call, w))
        threads = 1;
    const int r = run_all(work.get(), threads);
    // Every error held is the call's from here; those that are not raised are dropped.
    std::vector<Ref> errors;
    for (Candidate& c : w.candidates)
        errors.push_back(Ref::steal(std::exchange(c.error, nullptr)));
    if (r < 0)
        return nullptr;
    // The first candidate that failed, as one thread meets it, ends the call with its error.
    for (std::size_t i = 0; i < errors.size(); ++i)
        if (errors[i] && !(w.candidates[i].refused && scoring.skip)) {
            PyErr_SetRaisedException(errors[i].release());
            return nullptr;
        }
    if (failed) {
        PyErr_SetRaisedException(failed.release());
        return nullptr;
    }
    // The first of the highest scores, as max() and list.index() find it, among those ranked.
    Ref refused = Ref::steal(PyList_New(0));
    if (!refused)
        return nullptr;
    std::size_t chosen = w.candidates.size();
    Ref first_refusal;
    for (std::size_t i = 0; i < w.candidates.size(); ++i) {
        const Candidate& c = w.candidates[i];
        if (c.refused) {
            if (!first_refusal)
                first_refusal = std::move(errors[i]);
            if (PyList_Append(refused.get(), c.base_unit) < 0)
                return nullptr;
        } else if (chosen == w.candidates.size() || c.score > w.candidates[chosen].score) {
            chosen = i;
        }
    }
    if (chosen == w.candidates.size()) {
        // Every candidate refused: the first refusal.
        PyErr_SetRaisedException(first_refusal.release());
        return nullptr;
    }
    const Candidate& best = w.candidates[chosen];
    if (scoring.skip)
        return Py_BuildValue("(OdO)", best.base_unit, best.score, refused.get());
    return Py_BuildValue("(Od)", best.base_unit, best.score);
}

}  // namespace odds
