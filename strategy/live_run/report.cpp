// What a live run reports: the host's live balance graph while it plays (when asked for),
// and at its end the outcome, duration and date, the graph points and the run record saved
// through the host, and the report e-mail.
#include "strategy/host.hpp"
#include "strategy/live_run/run_state.hpp"
#include "strategy/pyutil.hpp"

namespace belvane::live {
namespace {

// The graph object, or UnboundLocalError as the run's Python form would raise when
// liveStats was false at the start and turned true since.
PyObject* graph_of(RunState& st) noexcept
{
    // Null with the exception set when there is no graph. Otherwise the pointer is borrowed from
    // st, which keeps the object alive for the rest of the run.
    if (!st.live_graph)
        PyErr_SetString(PyExc_UnboundLocalError,
                        "cannot access local variable 'live_graph' where it is not associated with a value");
    return st.live_graph.get();
}

// Hands the lists and the stake to the graph, then calls its keep_alive. Their return values are
// dropped; only a null, meaning an exception, counts.
int show(RunState& st, PyObject* spins, PyObject* balances, PyObject* stake) noexcept
{
    PyObject* graph = graph_of(st);
    if (!graph || !host::update_graph(st.m, graph, spins, balances, stake))
        return -1;
    return host::keep_alive(st.m, graph) ? 0 : -1;
}

int append_point(RunState& st) noexcept
{
    // The same x that play_pass records before a bet: with st.spin at 5, the point is 4.
    Ref x = Ref::steal(PyLong_FromLongLong(st.spin - 1));
    Ref y = st.balance.box();
    if (!x || !y)
        return -1;
    // One entry goes to each list, so that spins and balances stay paired by index.
    return PyList_Append(st.spins.get(), x.get()) < 0 ? -1 : PyList_Append(st.balances.get(), y.get());
}

// "Won", "Lost", "Table Limit" or "Tied": the first rule that holds.
int decide_outcome(RunState& st, S& text) noexcept
{
    // On failure text is left unset, so a caller must test the return value before reading it.
    bv::LiveEnd end = bv::LiveEnd::tied;
    if (live_outcome_of(st, end) < 0)
        return -1;
    switch (end) {
    case bv::LiveEnd::won: text = S::Won; break;
    case bv::LiveEnd::lost: text = S::Lost; break;
    case bv::LiveEnd::table_limit: text = S::Table_Limit; break;
    case bv::LiveEnd::tied: text = S::Tied; break;
    }
    return 0;
}

// format_time of the whole seconds since the start.
Ref duration(RunState& st) noexcept
{
    Ref time = st.m.global(G::time);
    if (!time)
        return {};
    // A null from the later steps falls through the chain to the return, its exception still
    // pending. The builtin int drops the fraction: 3725.9 seconds become 3725.
    Num end = Num::take(call_method(time.get(), st.m.str(S::time)));
    Ref elapsed = sub(end, st.start).box();
    Ref int_ = elapsed ? st.m.global(G::int_) : Ref();
    Ref seconds = int_ ? call(int_.get(), elapsed.get()) : Ref();
    return seconds ? host::format_time(st.m, seconds.get()) : Ref();
}

// Today's local date as day/month/year.
Ref formatted_today(Mod& m) noexcept
{
    Ref datetime = m.global(G::datetime);
    if (!datetime)
        return {};
    // now is called on the global itself, so the name must be bound to the datetime class rather
    // than to the module.
    Ref now = call_method(datetime.get(), m.str(S::now));
    Ref current_date = now ? call_method(now.get(), m.str(S::date)) : Ref();
    return current_date ? call_method(current_date.get(), m.str(S::strftime), m.str(S::date_format)) : Ref();
}

}  // namespace

int graph_start(RunState& st) noexcept
{
    int wanted = wants_graph(st);
    // 0 is success without a graph and leaves st.live_graph null; -1 is a failed truth test.
    if (wanted <= 0)
        return wanted;
    st.live_graph = host::live_graph(st.m, st.initial_balance);
    if (!st.live_graph)
        return -1;
    // The opening point uses throwaway lists, x 0 and the initial balance as passed in, so
    // st.spins and st.balances stay empty. play_pass adds the first real point and skips
    // graph_feed on its first pass.
    Ref no_spins = Ref::steal(Py_BuildValue("[i]", 0));
    Ref first_balance = Ref::steal(Py_BuildValue("[O]", st.initial_balance));
    Ref no_stake = Ref::steal(PyLong_FromLong(0));
    if (!no_spins || !first_balance || !no_stake)
        return -1;
    return show(st, no_spins.get(), first_balance.get(), no_stake.get());
}

int graph_feed(RunState& st) noexcept
{
    int wanted = wants_graph(st);
    if (wanted <= 0)
        return wanted;
    // Only the displayed stake is rounded; st.bet_amount keeps its exact value for the betting
    // arithmetic.
    Ref stake = round2(st.m, st.bet_amount).box();
    return stake ? show(st, st.spins.get(), st.balances.get(), stake.get()) : -1;
}

// The first failure ends the report: what was already saved stays saved, and later steps, the
// e-mail included, do not run.
int run_report(RunState& st) noexcept
{
    Mod& m = st.m;
    // play_pass records a balance only before betting, so the closing balance needs a point of its
    // own.
    if (append_point(st) < 0)
        return -1;
    int wanted = wants_graph(st);
    if (wanted < 0)
        return -1;
    if (wanted) {
        Ref no_stake = Ref::steal(PyLong_FromLong(0));
        if (!no_stake || show(st, st.spins.get(), st.balances.get(), no_stake.get()) < 0)
            return -1;
    }

    S text;
    if (decide_outcome(st, text) < 0)
        return -1;
    // From here st.result holds the outcome text instead of the last spin's result.
    st.result = Ref::borrow(m.str(text));
    Ref total_time = duration(st);
    if (!total_time)
        return -1;
    Ref formatted_date = formatted_today(m);
    if (!formatted_date)
        return -1;

    if (!host::save_balance(m, st.spins.get()) || !host::save_balance(m, st.balances.get()))
        return -1;
    // Boxed once, so the record and the e-mail carry the same balance.
    Ref balance = st.balance.box();
    if (!balance)
        return -1;
    Ref record = Ref::steal(PyList_New(0));
    if (!record)
        return -1;
    // The fields have no labels, so their order is the record's layout. The list takes its own
    // references.
    for (PyObject* field : {formatted_date.get(), st.casino, m.str(S::Belvane), st.base_unit, st.initial_balance,
                            st.goal, balance.get(), st.result.get(), total_time.get()})
        if (PyList_Append(record.get(), field) < 0)
            return -1;
    if (!host::save_data(m, record.get()))
        return -1;

    // Borrowed pointers, passed by position: the Refs behind them must outlive the send_email
    // call.
    PyObject* const values[11] = {st.casino,   st.table,         st.to_addr,         st.result.get(),
                                  st.currency, st.base_unit,     st.initial_balance, balance.get(),
                                  st.goal,     total_time.get(), m.str(S::Belvane)};
    Ref from_addr = host::sender_address();
    if (!from_addr || !host::send_email(m, values, from_addr.get()))
        return -1;

    // The graph's run comes last, so that neither its duration nor its failure can hold back the
    // saved data or the e-mail.
    wanted = wants_graph(st);
    if (wanted <= 0)
        return wanted;
    PyObject* graph = graph_of(st);
    return graph && host::run(m, graph) ? 0 : -1;
}

}  // namespace belvane::live
