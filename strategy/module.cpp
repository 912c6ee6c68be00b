// The Belvane module: its declaration, its nine callables in the order it defines them, and
// its entry point. Its start and life are in module_state.cpp.
#include "strategy/callables.hpp"
#include "strategy/module_state.hpp"

namespace belvane {
namespace {

// The name is both stringised and used as the C function, so the Python name and the entry point
// cannot differ. With "data", process_data gets the text "process_data($module, data, /)" and the
// "--" line, the form from which CPython reads a signature; the slash marks the argument
// positional-only, as METH_O accepts no keywords.
#define BELVANE_O(name, param)                                                                                         \
    {                                                                                                                  \
#name, reinterpret_cast < PyCFunction>(name), METH_O, #name "($module, " param ", /)\n--\n\n"                  \
    }
// No slash here: arguments may be passed by name. The text only describes them; Belvane_Strategy
// binds through its own keywords array, so a renamed or reordered parameter must change in both
// places.
#define BELVANE_KW(name, params) bv::fastcall_method(#name, name, #name "($module, " params ")\n--\n\n")

// The callables, in the order the module defines them.
PyMethodDef callables[] = {
    BELVANE_O(read_data_from_file, "file_path"),
    BELVANE_O(process_data, "data"),
    BELVANE_O(top_ten_streets, "dictionnary"),
    {"get_flat_numbers_from_streets", reinterpret_cast<PyCFunction>(get_flat_numbers_from_streets), METH_O,
     "get_flat_numbers_from_streets($module, street_list, /)\n--\n\n"
     "\n    Given a list of street numbers, return a flat list of all corresponding roulette numbers.\n    "},
    BELVANE_KW(Belvane_Strategy,
               "casino, table, currency, base_unit, initial_balance, goal, "
               "max_loss, number, to_addr, version, liveStats"),
    BELVANE_KW(find_bet_amount, "Level, prog, base_unit, mode, balance, initial_balance_1"),
    BELVANE_KW(Belvane_Simulator, "base_unit, initial_balance, goal, max_loss"),
    BELVANE_KW(Belvane_Percentage, "base_unit, initial_balance, goal, max_loss, username, already_checked"),
    BELVANE_KW(Belvane_Optimal_Base_Unit, "casino, table, currency, initial_balance, goal, max_loss, username"),
};

#undef BELVANE_O
#undef BELVANE_KW

// An exec slot receives only the module, so this adapter supplies the table.
int exec_module(PyObject* module) noexcept { return module_exec(module, callables); }

// Subinterpreters are accepted only while they share one GIL; the plain process-wide generation
// counters in module.hpp rely on that.
PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

// m_size gives each module object its own State. m_methods stays null because the callables go
// through the exec slot.
PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "Belvane",
    .m_doc = nullptr,
    .m_size = sizeof(State),
    .m_methods = nullptr,
    .m_slots = slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

}  // namespace
}  // namespace belvane

// Multi-phase initialisation: this returns only the definition, and the import machinery then runs
// the slots.
PyMODINIT_FUNC PyInit_Belvane(void) { return PyModuleDef_Init(&belvane::module_def); }
