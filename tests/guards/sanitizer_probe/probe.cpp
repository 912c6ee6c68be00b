// Real faults for the sanitized build to report, for the tests that check a report fails the
// test that made it: a read past the end of a heap block, a signed overflow, a wild write.
#include <Python.h>

#include <climits>
#include <new>

namespace {

// read_past_end(n): element n of a zeroed heap array of n ints.
PyObject* read_past_end(PyObject*, PyObject* arg) noexcept
{
    const Py_ssize_t n = PyLong_AsSsize_t(arg);
    if (n < 0)
        return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_ValueError, "a negative size");
    int* values = new (std::nothrow) int[n]();
    if (!values)
        return PyErr_NoMemory();
    const volatile int* at = values;
    const long read = at[n];
    delete[] values;
    return PyLong_FromLong(read);
}

// add_one(i): i + 1 in an int, undefined past INT_MAX.
PyObject* add_one(PyObject*, PyObject* arg) noexcept
{
    const long i = PyLong_AsLong(arg);
    if (i == -1 && PyErr_Occurred())
        return nullptr;
    if (i < INT_MIN || i > INT_MAX)
        return PyErr_Format(PyExc_OverflowError, "%ld is not an int", i);
    volatile int value = static_cast<int>(i);
    return PyLong_FromLong(value + 1);
}

// write_to(address): stores an int at that address.
PyObject* write_to(PyObject*, PyObject* arg) noexcept
{
    void* address = PyLong_AsVoidPtr(arg);
    if (PyErr_Occurred())
        return nullptr;
    *static_cast<volatile int*>(address) = 1;
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"read_past_end", read_past_end, METH_O, nullptr},
    {"add_one", add_one, METH_O, nullptr},
    {"write_to", write_to, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "sanitizer_probe",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_sanitizer_probe(void) { return PyModuleDef_Init(&module_def); }
