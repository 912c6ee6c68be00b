// The one place that knows the host application's operations. Each looks up the host module
// global and the operation at the moment of the call and passes its arguments by position,
// unless the operation takes a keyword. A null Ref means the operation raised.
#pragma once

#include "common/calls.hpp"
#include "strategy/module.hpp"

namespace belvane::host {

using O = PyObject*;

// Spinwright: the table.
[[nodiscard]] Ref is_light(Mod& m, O casino, O table) noexcept;
[[nodiscard]] Ref mute(Mod& m, O casino, O table) noexcept;
[[nodiscard]] Ref speak_message(Mod& m) noexcept;
[[nodiscard]] Ref can_I_bet(Mod& m, O casino, O table) noexcept;
[[nodiscard]] Ref bet_time_closed(Mod& m, O casino, O table) noexcept;
[[nodiscard]] Ref result_check(Mod& m, O casino, O table, O i) noexcept;
[[nodiscard]] Ref max_bets(Mod& m, O casino, O table) noexcept;
[[nodiscard]] Ref optimize_bet_placement(Mod& m, O casino, O table, O currency, O streets, O stake, O version) noexcept;
[[nodiscard]] Ref find_best_combination(Mod& m, O casino, O table, O currency, O street_stake, O version) noexcept;
[[nodiscard]] Ref click_at_base_unit(Mod& m, O casino, O table, O currency, O chip, O balance, O initial_balance,
                                     O version) noexcept;
[[nodiscard]] Ref click_on_triple(Mod& m, O casino, O table, O street) noexcept;
[[nodiscard]] Ref click_at_double(Mod& m, O casino, O table, O initial_balance, O version) noexcept;
// Spinwright: records and the report.
[[nodiscard]] Ref format_time(Mod& m, O seconds) noexcept;
[[nodiscard]] Ref save_balance(Mod& m, O values) noexcept;
[[nodiscard]] Ref save_data(Mod& m, O record) noexcept;
// The 11 report values, then the sender address as the keyword from_addr.
[[nodiscard]] Ref send_email(Mod& m, O const (&values)[11], O from_addr) noexcept;
// Spinwright: the candidates of the base-unit search.
[[nodiscard]] Ref get_base_units(Mod& m, O casino, O table, O currency) noexcept;

// Percentages: one simulated spin.
[[nodiscard]] Ref spin_wheel(Mod& m) noexcept;

// Percentages.spin_wheel for a caller that spins many times, looked up at each spin as
// spin_wheel looks it up. The last lookup from a plain module's dict stays valid while
// neither the module globals nor that dict change and the module's class is still the plain
// module type (a class of its own could define the name); the cache then gives it without a
// lookup.
struct WheelCache {
    PyObject* module = nullptr;  // borrowed, all three
    PyObject* wheel = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t host_generation = 0;

    PyObject* current() const noexcept
    {
        return generation == globals_generation && host_generation == hosts_generation
                && Py_IS_TYPE(module, &PyModule_Type)
            ? wheel
            : nullptr;
    }
};
// The operation to call now (a new reference), null with the lookup's exception.
[[nodiscard]] Ref spin_wheel_operation(Mod& m, WheelCache& cache) noexcept;
// spin_wheel() through the cache, on the calling thread's state `tstate`.
[[nodiscard]] inline Ref spin_wheel(Mod& m, WheelCache& cache, PyThreadState* tstate) noexcept
{
    PyObject* cached = cache.current();
    // Held: the call may drop the last other reference.
    Ref wheel = cached ? Ref::borrow(cached) : spin_wheel_operation(m, cache);
    return wheel ? Ref::steal(bv::call_no_args(tstate, wheel.get())) : Ref();
}

// Live_Graph and the graph object it makes.
[[nodiscard]] Ref live_graph(Mod& m, O initial_balance) noexcept;
[[nodiscard]] Ref update_graph(Mod& m, O graph, O spins, O balances, O stake) noexcept;
[[nodiscard]] Ref keep_alive(Mod& m, O graph) noexcept;
[[nodiscard]] Ref run(Mod& m, O graph) noexcept;

// The sender address of the report e-mail: the build's default unless the environment
// variable BELVANE_FROM_ADDR names another.
[[nodiscard]] Ref sender_address() noexcept;

}  // namespace belvane::host
