// belvane_odds: the exact odds of the strategy's runs, where the Belvane module only estimates
// them. The simulated run (Belvane_Simulator) and the live run (Belvane_Strategy) are finite
// Markov chains; this module solves each over the states the run can reach, every state computed
// with the run's own arithmetic, and gives the Wilson interval that goes with an estimate.
#include "common/arguments.hpp"
#include "odds/callables.hpp"
#include "odds/module_state.hpp"

namespace odds {
namespace {

PyMethodDef methods[] = {
    bv::fastcall_method("exact_chance", exact_chance, exact_chance_doc),
    bv::fastcall_method("run_odds", run_odds, run_odds_doc),
    bv::fastcall_method("live_odds", live_odds, live_odds_doc),
    bv::fastcall_method("best_live_base_unit", best_live_base_unit, best_live_base_unit_doc),
    bv::fastcall_method("live_stakes", live_stakes, live_stakes_doc),
    bv::fastcall_method("wilson_interval", wilson_interval, wilson_interval_doc),
    bv::fastcall_method("_run_odds_by", run_odds_by, run_odds_by_doc),
    bv::fastcall_method("_live_odds_by", live_odds_by, live_odds_by_doc),
    bv::fastcall_method("_walk_run_odds", walk_run_odds, walk_run_odds_doc),
    bv::fastcall_method("_walk_live_odds", walk_live_odds, walk_live_odds_doc),
    bv::fastcall_method("_stretch_run_odds", stretch_run_odds, stretch_run_odds_doc),
    bv::fastcall_method("_stretch_live_odds", stretch_live_odds, stretch_live_odds_doc),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyDoc_STRVAR(module_doc,
             "The exact odds of the Belvane strategy's runs: exact_chance and run_odds for the simulated\n"
             "run, live_odds, best_live_base_unit and live_stakes for the live run, and wilson_interval.");

// A positive m_size gives each module object its own state, which multi-phase initialisation and
// state_of depend on. The initialisers have to follow the order of the members in PyModuleDef, as
// C++ demands.
PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "belvane_odds",
    .m_doc = module_doc,
    .m_size = sizeof(ModuleState),
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = traverse_module,
    .m_clear = clear_module,
    .m_free = free_module,
};

}  // namespace
}  // namespace odds

// Returns the definition and not a finished module: the import system creates the module from it
// and then runs the exec slot. The name after PyInit_ must match the name the module is imported
// by, and the function stays outside the namespaces as the entry point the importer looks up.
PyMODINIT_FUNC PyInit_belvane_odds(void) { return PyModuleDef_Init(&odds::module_def); }
