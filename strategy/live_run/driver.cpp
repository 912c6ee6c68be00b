// Belvane_Strategy (not built yet).
#include "strategy/callables.hpp"

namespace belvane {

PyObject* Belvane_Strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept
{
    static const char* const keywords[] = {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number", "to_addr", "version", "liveStats", nullptr};
    static _PyArg_Parser parser = arg_parser("Belvane_Strategy", keywords);
    PyObject* buffer[11];
    if (!bind_arguments(parser, args, nargs, kwnames, buffer))
        return nullptr;
    PyErr_SetString(PyExc_NotImplementedError, "Belvane_Strategy");
    return nullptr;
}

}  // namespace belvane
