// The lowest floor of the simulation benchmark: n calls of a callable with no arguments from a
// bare C loop, each result dropped, nothing else. Each call is made as the estimate makes it
// (bv::call_no_args, the thread state taken once), the cheapest form of the interpreter's call.
#include "common/calls.hpp"
#include "common/ref.hpp"

namespace {

using bv::Ref;

// calls(fn, n): fn() n times; None, or the first call's exception.
PyObject* calls(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept
{
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "calls(fn, n)");
        return nullptr;
    }
    Py_ssize_t n = PyLong_AsSsize_t(args[1]);
    if (n == -1 && PyErr_Occurred())
        return nullptr;
    PyObject* fn = args[0];
    PyThreadState* tstate = PyThreadState_Get();
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref result = Ref::steal(bv::call_no_args(tstate, fn));
        if (!result)
            return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"calls", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(calls)), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "bare_calls",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_bare_calls(void) { return PyModuleDef_Init(&module_def); }
