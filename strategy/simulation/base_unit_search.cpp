// Belvane_Optimal_Base_Unit (not built yet).
#include "strategy/callables.hpp"

namespace belvane {

PyObject* Belvane_Optimal_Base_Unit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"casino", "table", "currency", "initial_balance", "goal", "max_loss", "username", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Optimal_Base_Unit", keywords);
    PyObject* buffer[7];
    if (!bind_arguments(parser, args, nargs, kwnames, buffer))
        return nullptr;
    PyErr_SetString(PyExc_NotImplementedError, "Belvane_Optimal_Base_Unit");
    return nullptr;
}

}  // namespace belvane
