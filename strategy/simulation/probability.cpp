// Belvane_Percentage (not built yet).
#include "strategy/callables.hpp"

namespace belvane {

PyObject* Belvane_Percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"base_unit", "initial_balance", "goal", "max_loss", "username", "already_checked", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Percentage", keywords);
    PyObject* buffer[6];
    if (!bind_arguments(parser, args, nargs, kwnames, buffer))
        return nullptr;
    PyErr_SetString(PyExc_NotImplementedError, "Belvane_Percentage");
    return nullptr;
}

}  // namespace belvane
