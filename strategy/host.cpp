// The host application's operations, bound by name at each call.
#include "strategy/host.hpp"

#include "strategy/pyutil.hpp"

namespace belvane::host {
namespace {

// The operation `name` of a host module global, looked up now. A cache given keeps the entry
// found on a plain module while no watched dict changes (the host module's dict is then
// watched too), so that a caller in a loop need not look it up again.
Ref operation(Mod& m, G module, S name, WheelCache* cache = nullptr) noexcept
{
    Ref host_module = m.global(module);
    if (!host_module)
        return {};
    // On a plain module an operation's name is an entry of its dict: the module type and
    // object are immutable and define none of these names, so the generic lookup would find
    // the same entry. A missing entry still goes the generic way (__getattr__, the error).
    if (PyModule_CheckExact(host_module.get())) {
        PyObject* dict = PyModule_GetDict(host_module.get());
        PyObject* found = PyDict_GetItemWithError(dict, m.str(name));
        if (found) {
            // The module stays referenced by the global, the entry by the dict.
            if (cache && watch_host_dict(dict))
                *cache = {host_module.get(), found, globals_generation, hosts_generation};
            return Ref::borrow(found);
        }
        if (PyErr_Occurred())
            return {};
    }
    return Ref::steal(PyObject_GetAttr(host_module.get(), m.str(name)));
}

template <class... Args>
Ref invoke(Mod& m, G module, S name, Args... args) noexcept
{
    Ref fn = operation(m, module, name);
    return fn ? call(fn.get(), args...) : Ref();
}

}  // namespace

Ref is_light(Mod& m, O casino, O table) noexcept { return invoke(m, G::Spinwright, S::is_light, casino, table); }
Ref mute(Mod& m, O casino, O table) noexcept { return invoke(m, G::Spinwright, S::mute, casino, table); }
Ref speak_message(Mod& m) noexcept { return invoke(m, G::Spinwright, S::speak_message); }
Ref can_I_bet(Mod& m, O casino, O table) noexcept { return invoke(m, G::Spinwright, S::can_I_bet, casino, table); }

Ref bet_time_closed(Mod& m, O casino, O table) noexcept
{
    return invoke(m, G::Spinwright, S::bet_time_closed, casino, table);
}

Ref result_check(Mod& m, O casino, O table, O i) noexcept
{
    return invoke(m, G::Spinwright, S::result_check, casino, table, i);
}

Ref max_bets(Mod& m, O casino, O table) noexcept { return invoke(m, G::Spinwright, S::max_bets, casino, table); }

Ref optimize_bet_placement(Mod& m, O casino, O table, O currency, O streets, O stake, O version) noexcept
{
    return invoke(m, G::Spinwright, S::optimize_bet_placement, casino, table, currency, streets, stake, version);
}

Ref find_best_combination(Mod& m, O casino, O table, O currency, O street_stake, O version) noexcept
{
    return invoke(m, G::Spinwright, S::find_best_combination, casino, table, currency, street_stake, version);
}

Ref click_at_base_unit(Mod& m, O casino, O table, O currency, O chip, O balance, O initial_balance, O version) noexcept
{
    return invoke(m, G::Spinwright, S::click_at_base_unit, casino, table, currency, chip, balance, initial_balance,
                  version);
}

Ref click_on_triple(Mod& m, O casino, O table, O street) noexcept
{
    return invoke(m, G::Spinwright, S::click_on_triple, casino, table, street);
}

Ref click_at_double(Mod& m, O casino, O table, O initial_balance, O version) noexcept
{
    return invoke(m, G::Spinwright, S::click_at_double, casino, table, initial_balance, version);
}

Ref format_time(Mod& m, O seconds) noexcept { return invoke(m, G::Spinwright, S::format_time, seconds); }
Ref save_balance(Mod& m, O values) noexcept { return invoke(m, G::Spinwright, S::save_balance, values); }
Ref save_data(Mod& m, O record) noexcept { return invoke(m, G::Spinwright, S::save_data, record); }

Ref send_email(Mod& m, O const (&values)[11], O from_addr) noexcept
{
    Ref fn = operation(m, G::Spinwright, S::send_email);
    if (!fn)
        return {};
    Ref kwnames = Ref::steal(PyTuple_Pack(1, m.str(S::from_addr)));
    if (!kwnames)
        return {};
    PyObject* argv[13] = {nullptr};
    for (int i = 0; i < 11; ++i)
        argv[i + 1] = values[i];
    argv[12] = from_addr;
    return Ref::steal(PyObject_Vectorcall(fn.get(), argv + 1, 11 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
}

Ref get_base_units(Mod& m, O casino, O table, O currency) noexcept
{
    return invoke(m, G::Spinwright, S::get_base_units, casino, table, currency);
}

Ref spin_wheel(Mod& m) noexcept { return invoke(m, G::Percentages, S::spin_wheel); }
Ref spin_wheel_operation(Mod& m, WheelCache& cache) noexcept
{
    if (PyObject* wheel = cache.current())
        return Ref::borrow(wheel);
    cache = {};
    return operation(m, G::Percentages, S::spin_wheel, &cache);
}

Ref live_graph(Mod& m, O initial_balance) noexcept
{
    return invoke(m, G::Live_Graph, S::LiveGraph, m.str(S::Live_Stats), m.str(S::Belvane), m.str(S::logo_path),
                  initial_balance);
}

Ref update_graph(Mod& m, O graph, O spins, O balances, O stake) noexcept
{
    return call_method(graph, m.str(S::update_graph), m.str(S::Belvane), spins, balances, stake);
}

Ref keep_alive(Mod& m, O graph) noexcept { return call_method(graph, m.str(S::keep_alive)); }
Ref run(Mod& m, O graph) noexcept { return call_method(graph, m.str(S::run)); }

Ref sender_address() noexcept
{
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os)
        return {};
    Ref environ = Ref::steal(PyObject_GetAttrString(os.get(), "environ"));
    Ref key = Ref::steal(PyUnicode_FromString("BELVANE_FROM_ADDR"));
    Ref fallback = Ref::steal(PyUnicode_FromString(BELVANE_FROM_ADDR));
    Ref get = Ref::steal(PyUnicode_FromString("get"));
    if (!environ || !key || !fallback || !get)
        return {};
    return call_method(environ.get(), get.get(), key.get(), fallback.get());
}

}  // namespace belvane::host
