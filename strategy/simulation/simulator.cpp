// Belvane_Simulator (not built yet).
#include "strategy/callables.hpp"

namespace belvane {

PyObject* Belvane_Simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "initial_balance", "goal", "max_loss", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Simulator", keywords);
    PyObject* buffer[4];
    if (!bind_arguments(parser, args, nargs, kwnames, buffer))
        return nullptr;
    PyErr_SetString(PyExc_NotImplementedError, "Belvane_Simulator");
    return nullptr;
}

}  // namespace belvane
