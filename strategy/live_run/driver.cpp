// Belvane_Strategy: one live run at the table, from the refusal of an unsupported casino and
// the progression, through the waits before the first bet and the warm-up, to the main loop
// and its stop test. The steps of each spin live in placement, settlement and report.
#include "strategy/callables.hpp"
#include "strategy/form_data.hpp"
#include "strategy/host.hpp"
#include "strategy/live_run/run_state.hpp"
#include "strategy/pyutil.hpp"

namespace belvane::live {

int pause(Mod& m, const Num& seconds) noexcept
{
    Ref value = seconds.box();
    if (!value)
        return -1;
    Ref time = m.global(G::time);
    if (!time)
        return -1;
    return call_method(time.get(), m.str(S::sleep), value.get()) ? 0 : -1;
}

int wants_graph(RunState& st) noexcept { return PyObject_IsTrue(st.liveStats); }

int compare_with_table_limit(RunState& st, int op) noexcept
{
    const ModuleArithmetic a{st.m};
    Num street_stake;
    if (bv::live_street_stake(a, st.bet_amount, street_stake) != bv::Step::ok)
        return -1;
    Ref limits = host::max_bets(st.m, st.casino, st.table);
    if (!limits)
        return -1;
    Ref two = Ref::steal(PyLong_FromLong(2));
    if (!two)
        return -1;
    Num limit = Num::take(Ref::steal(PyObject_GetItem(limits.get(), two.get())));
    if (!limit.ok())
        return -1;
    bool truth = false;
    return bv::live_table_test(a, street_stake, limit, op, truth) == bv::Step::ok ? truth : -1;
}

namespace {

// f(arithmetic, target, floor, street_test) with the run's bounds for common/live_run.hpp, each
// computed anew where a test reads it, as the run's Python computes them: initial_balance +
// goal, initial_balance - max_loss, and the street stake against the table's limit, the host
// asked now.
template <class F>
bv::Step with_bounds(RunState& st, F&& f) noexcept
{
    const ModuleArithmetic a{st.m};
    const Num initial_balance = Num::of(st.initial_balance);
    Num target_value, floor_value;
    auto target = [&](const Num*& out) {
        out = &target_value;
        return bv::live_target(a, initial_balance, Num::of(st.goal), target_value);
    };
    auto floor = [&](const Num*& out) {
        out = &floor_value;
        return bv::live_floor(a, initial_balance, Num::of(st.max_loss), floor_value);
    };
    auto street_test = [&](int op, bool& out) {
        int truth = compare_with_table_limit(st, op);
        out = truth > 0;
        return truth < 0 ? bv::Step::error : bv::Step::ok;
    };
    return f(a, initial_balance, target, floor, street_test);
}

int truth_of(const Ref& value) noexcept { return value ? PyObject_IsTrue(value.get()) : -1; }

// The error box for a casino the strategy cannot play, then the end of the process. -1 with an
// exception when a step fails; 0 if the process is still there afterwards (only a stand-in for
// os._exit returns).
[[nodiscard]] int refuse_casino(Mod& m) noexcept
{
    Ref tk = m.global(G::tk);
    if (!tk)
        return -1;
    Ref root = call_method(tk.get(), m.str(S::Tk));
    if (!root || !call_method(root.get(), m.str(S::withdraw))
        || !call_method(root.get(), m.str(S::attributes), m.str(S::topmost), Py_True))
        return -1;

    Ref messagebox = m.global(G::messagebox);
    if (!messagebox)
        return -1;
    Ref showerror = Ref::steal(PyObject_GetAttr(messagebox.get(), m.str(S::showerror)));
    Ref kwnames = Ref::steal(PyTuple_Pack(1, m.str(S::parent)));
    if (!showerror || !kwnames)
        return -1;
    Ref shown = call_kw(showerror.get(), kwnames.get(), m.str(S::Belvane), m.str(S::refusal_message), root.get());
    if (!shown)
        return -1;

    if (pause(m, Num::integer(1)) < 0 || !call_method(root.get(), m.str(S::destroy)))
        return -1;
    Ref os = m.global(G::os);
    if (!os)
        return -1;
    Ref status = Ref::steal(PyLong_FromLong(0));
    return status && call_method(os.get(), m.str(S::_exit), status.get()) ? 0 : -1;
}

// `number` itself, or, when it equals 0, what the host saved in its form.
Ref take_progression(Mod& m, PyObject* number) noexcept
{
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return {};
    int from_form = compare(number, zero.get(), Py_EQ);
    if (from_form < 0)
        return {};
    return from_form ? form_data_handover(m) : Ref::borrow(number);
}

// progression + [2] * 1000: a new list, so the caller's stays as it was.
Ref extended_progression(PyObject* progression) noexcept
{
    constexpr auto doublings = static_cast<Py_ssize_t>(bv::appended_levels);
    Ref twos = Ref::steal(PyList_New(doublings));
    if (!twos)
        return {};
    for (Py_ssize_t i = 0; i < doublings; ++i) {
        PyObject* two = PyLong_FromLongLong(bv::appended_entry);
        if (!two)
            return {};
        PyList_SET_ITEM(twos.get(), i, two);
    }
    return Ref::steal(PyNumber_Add(progression, twos.get()));
}

Ref empty_street_counts() noexcept
{
    Ref counts = Ref::steal(PyDict_New());
    if (!counts)
        return {};
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero)
        return {};
    for (long street = 1; street <= 12; ++street) {
        Ref key = Ref::steal(PyLong_FromLong(street));
        if (!key || PyDict_SetItem(counts.get(), key.get(), zero.get()) < 0)
            return {};
    }
    return counts;
}

// While the table is lit the host cannot read it: mute it, say so twice, then poll.
int wait_while_lit(RunState& st) noexcept
{
    bool mute_called = false, message_told = false;
    for (;;) {
        int lit = truth_of(host::is_light(st.m, st.casino, st.table));
        if (lit <= 0)
            return lit;
        if (!mute_called) {
            if (!host::mute(st.m, st.casino, st.table))
                return -1;
            mute_called = true;
        }
        if (!message_told) {
            if (!host::speak_message(st.m) || pause(st.m, Num::integer(7)) < 0 || !host::speak_message(st.m))
                return -1;
            message_told = true;
        }
        // Nothing in this loop sleeps, so an interrupt has to be noticed here.
        if (PyErr_CheckSignals() < 0)
            return -1;
    }
}

Ref read_latest_result(RunState& st) noexcept
{
    Ref latest = Ref::steal(PyLong_FromLong(1));
    return latest ? host::result_check(st.m, st.casino, st.table, latest.get()) : Ref();
}

int warm_up(RunState& st) noexcept
{
    // The first bets go on the streets of the tally, so the tally waits for a betting window
    // rather than leave the run without streets to bet on.
    for (;;) {
        int open = truth_of(host::can_I_bet(st.m, st.casino, st.table));
        if (open < 0)
            return -1;
        if (open)
            break;
        if (pause(st.m, Num::integer(1)) < 0)
            return -1;
    }
    if (history_tally(st) < 0)
        return -1;
    if (truth_of(host::bet_time_closed(st.m, st.casino, st.table)) < 0)
        return -1;
    int open = truth_of(host::can_I_bet(st.m, st.casino, st.table));
    if (open <= 0)
        return open;
    st.result = read_latest_result(st);
    if (!st.result)
        return -1;
    int promote = is_not_zero(st.result.get());
    return promote <= 0 ? promote : promote_street(st);
}

// The three stop conditions, in order; a later one is not asked once an earlier one fails.
int keep_playing(RunState& st) noexcept
{
    bool plays = false;
    bv::Step s = with_bounds(st, [&](const auto& a, const Num&, auto& target, auto& floor, auto& street_test) {
        return bv::live_plays(a, st.balance, st.bet_amount, target, floor, street_test, plays);
    });
    return s == bv::Step::ok ? plays : -1;
}

int append_int(PyObject* list, std::int64_t value) noexcept
{
    Ref item = Ref::steal(PyLong_FromLongLong(value));
    return item ? PyList_Append(list, item.get()) : -1;
}

int append_num(PyObject* list, const Num& value) noexcept
{
    Ref item = value.box();
    return item ? PyList_Append(list, item.get()) : -1;
}

int play_pass(RunState& st, int& win_on_first) noexcept
{
    int open = truth_of(host::can_I_bet(st.m, st.casino, st.table));
    if (open < 0)
        return -1;
    if (open) {
        if (append_int(st.spins.get(), st.spin - 1) < 0 || append_num(st.balances.get(), st.balance) < 0)
            return -1;
        if (win_on_first != 1 && graph_feed(st) < 0)
            return -1;
        if (place_bets(st) < 0)
            return -1;
        if (bv::pay_stake(ModuleArithmetic{st.m}, st.balance, st.bet_amount, st.balance) != bv::Step::ok)
            return -1;
    }
    win_on_first = 0;

    int closed = truth_of(host::bet_time_closed(st.m, st.casino, st.table));
    if (closed < 0)
        return -1;
    if (closed) {
        int next_open = truth_of(host::can_I_bet(st.m, st.casino, st.table));
        if (next_open < 0)
            return -1;
        if (next_open) {
            ++st.spin;
            st.result = read_latest_result(st);
            if (!st.result || settle_spin(st) < 0)
                return -1;
            int promote = is_not_zero(st.result.get());
            if (promote < 0 || (promote && (promote_street(st) < 0 || choose_streets(st) < 0)))
                return -1;
        }
    }
    return pause(st.m, Num::integer(1));
}

int run_impl(RunState& st, PyObject* number) noexcept
{
    Mod& m = st.m;
    Ref progression = take_progression(m, number);
    if (!progression)
        return -1;
    Ref time = m.global(G::time);
    if (!time)
        return -1;
    st.start = Num::take(call_method(time.get(), m.str(S::time)));
    if (!st.start.ok())
        return -1;
    if (bv::live_start(ModuleArithmetic{m}, Num::of(st.initial_balance), st.balance) != bv::Step::ok)
        return -1;
    st.last_balance = st.balance.copy();
    if (bv::base_stake(ModuleArithmetic{m}, Num::of(st.base_unit), st.bet_amount) != bv::Step::ok)
        return -1;
    st.spins = Ref::steal(PyList_New(0));
    st.balances = Ref::steal(PyList_New(0));
    if (!st.spins || !st.balances)
        return -1;
    int win_on_first = 1;
    st.prog = extended_progression(progression.get());
    if (!st.prog)
        return -1;
    st.winning_streets_counter = empty_street_counts();
    if (!st.winning_streets_counter)
        return -1;

    if (wait_while_lit(st) < 0 || graph_start(st) < 0 || warm_up(st) < 0)
        return -1;
    int more;
    while ((more = keep_playing(st)) > 0)
        if (play_pass(st, win_on_first) < 0)
            return -1;
    if (more < 0)
        return -1;
    return run_report(st);
}

}  // namespace
int live_outcome_of(RunState& st, bv::LiveEnd& end) noexcept
{
    bv::Step s =
        with_bounds(st, [&](const auto& a, const Num& initial_balance, auto& target, auto& floor, auto& street_test) {
            return bv::live_outcome(a, st.balance, st.bet_amount, initial_balance, target, floor, street_test, end);
        });
    return s == bv::Step::ok ? 0 : -1;
}

}  // namespace belvane::live

namespace belvane {

PyObject* Belvane_Strategy(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"casino",   "table",  "currency", "base_unit", "initial_balance", "goal",
                                           "max_loss", "number", "to_addr",  "version",   "liveStats",       nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Strategy", keywords);
    PyObject* buffer[11];
    PyObject* const* a = bind_arguments(parser, args, nargs, kwnames, buffer);
    if (!a)
        return nullptr;
    Mod m(module);
    live::RunState st(m);
    st.casino = a[0];
    st.table = a[1];
    st.currency = a[2];
    st.base_unit = a[3];
    st.initial_balance = a[4];
    st.goal = a[5];
    st.max_loss = a[6];
    PyObject* number = a[7];
    st.to_addr = a[8];
    st.version = a[9];
    st.liveStats = a[10];

    int refused = compare(st.casino, m.str(S::Stake_us), Py_EQ);
    if (refused < 0)
        return nullptr;
    if (refused) {
        // Never play on at a refused casino, even if the process outlives os._exit.
        return live::refuse_casino(m) == 0 ? Py_NewRef(Py_None) : nullptr;
    }
    return live::run_impl(st, number) < 0 ? nullptr : Py_NewRef(Py_None);
}

}  // namespace belvane
