// The arithmetic kernel (common/num.hpp) as Python sees it, for its tests: each operation
// on two Python numbers, and whether the machine computed it.
#include "common/num.hpp"

#include <cstring>

namespace {

using bv::Amount;
using bv::Num;
using bv::Ref;

using Exact = bool (*)(Amount, Amount, Amount&) noexcept;
using Generic = Num (*)(const Num&, const Num&) noexcept;

struct Operation {
    const char* name;
    Exact exact;
    Generic number;
};

const Operation operations[] = {
    {"add", bv::add, bv::add},     {"sub", bv::sub, bv::sub},
    {"mul", bv::mul, bv::mul},     {"truediv", bv::truediv, bv::truediv},
    {"pow", bv::power, bv::power},
};

const char* const comparisons[] = {"lt", "le", "eq", "ne", "gt", "ge"};  // Py_LT ... Py_GE

PyObject* pair(Ref value, bool on_machine) noexcept
{
    if (!value)
        return nullptr;
    return PyTuple_Pack(2, value.get(), on_machine ? Py_True : Py_False);
}

// apply(name, a, b) -> (a <op> b as the kernel computes it, whether the machine did)
PyObject* apply(PyObject*, PyObject* const* args, Py_ssize_t nargs) noexcept
{
    if (nargs != 3 || !PyUnicode_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "apply(name, a, b)");
        return nullptr;
    }
    const char* name = PyUnicode_AsUTF8(args[0]);
    if (!name)
        return nullptr;
    Num a = Num::of(args[1]);
    Num b = Num::of(args[2]);
    Amount out;
    for (const Operation& op : operations)
        if (std::strcmp(name, op.name) == 0) {
            bool on_machine = a.native() && b.native() && op.exact(a.amount(), b.amount(), out);
            return pair(op.number(a, b).box(), on_machine);
        }
    for (int op = 0; op < 6; ++op)
        if (std::strcmp(name, comparisons[op]) == 0) {
            int truth = compare(a, b, op);
            if (truth < 0)
                return nullptr;
            return pair(Ref::borrow(truth ? Py_True : Py_False), a.native() && b.native());
        }
    PyErr_Format(PyExc_ValueError, "no operation %s", name);
    return nullptr;
}

// round2(x) -> (round(x, 2) as the kernel computes it with the built-in, whether the machine did)
PyObject* round2(PyObject*, PyObject* x) noexcept
{
    Ref builtins = Ref::borrow(PyEval_GetBuiltins());
    PyObject* round = PyDict_GetItemString(builtins.get(), "round");
    if (!round)
        return nullptr;
    Num n = Num::of(x);
    Amount out;
    bool on_machine = n.native() && bv::round2(n.amount(), out);
    return pair(bv::round2(n, round, round).box(), on_machine);
}

// amount(x) -> (value, integral) of the machine amount, or None where x is none
PyObject* amount(PyObject*, PyObject* x) noexcept
{
    Amount a;
    if (!bv::as_amount(x, a))
        Py_RETURN_NONE;
    Ref value = Ref::steal(PyFloat_FromDouble(a.v));
    return pair(std::move(value), a.integral);
}

PyMethodDef methods[] = {
    {"apply", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(apply)), METH_FASTCALL, nullptr},
    {"round2", round2, METH_O, nullptr},
    {"amount", amount, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "kernel_probe",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_kernel_probe(void) { return PyModuleDef_Init(&module_def); }
