// The start-up imports: each import statement of the module's top level, run as the
// interpreter runs it, with its `__import__` call, its submodule walk and its errors.
#include "strategy/imports.hpp"

#include "strategy/pyutil.hpp"

#include <cstring>

namespace belvane {
namespace {

// How one import statement binds its names.
struct ImportStep {
    const char* module;    // full dotted name, absolute
    const char* as;        // `import module as as` (null: `from module import ...`)
    const char* names[4];  // `from module import names...`, null-terminated
};

constexpr ImportStep import_steps[] = {
    {"Spinwright", "Spinwright", {}},
    {"time", "time", {}},
    {"datetime", nullptr, {"datetime"}},
    {"os", "os", {}},
    {"Percentages", "Percentages", {}},
    {"tkinter", "tk", {}},
    {"tkinter", nullptr, {"messagebox"}},
    {"imageio.v3", "iio", {}},
    {"pyautogui", "pyautogui", {}},
    {"json", "json", {}},
    {"pynput.mouse", nullptr, {"Button", "Controller", "Listener"}},
    {"PIL", nullptr, {"Image", "ImageTk"}},
    {"numpy", "np", {}},
    {"Live_Graph", "Live_Graph", {}},
    {"re", "re", {}},
    {"math", "math", {}},
    {"random", "random", {}},
    {"decimal", nullptr, {"Decimal"}},
    {"collections", nullptr, {"Counter"}},
    {"threading", "threading", {}},
};

// The error of a `from module import name` that finds nothing, in the interpreter's words.
void import_from_error(PyObject* module, PyObject* name) noexcept
{
    Ref pkgname = Ref::steal(PyObject_GetAttrString(module, "__name__"));
    if (!pkgname || !PyUnicode_Check(pkgname.get())) {
        PyErr_Clear();
        pkgname = Ref::steal(PyUnicode_FromString("<unknown module name>"));
        if (!pkgname)
            return;
    }
    Ref path = Ref::steal(PyModule_GetFilenameObject(module));
    Ref message;
    if (!path) {
        PyErr_Clear();
        message =
            Ref::steal(PyUnicode_FromFormat("cannot import name %R from %R (unknown location)", name, pkgname.get()));
    } else {
        message =
            Ref::steal(PyUnicode_FromFormat("cannot import name %R from %R (%S)", name, pkgname.get(), path.get()));
    }
    if (message)
        PyErr_SetImportError(message.get(), pkgname.get(), path.get());
}

// The interpreter's IMPORT_FROM: an attribute of the module, else its submodule of that name.
Ref import_from(PyObject* module, PyObject* name) noexcept
{
    Ref value = Ref::steal(PyObject_GetAttr(module, name));
    if (value || !PyErr_ExceptionMatches(PyExc_AttributeError))
        return value;
    PyErr_Clear();
    Ref pkgname = Ref::steal(PyObject_GetAttrString(module, "__name__"));
    if (pkgname && PyUnicode_Check(pkgname.get())) {
        Ref full = Ref::steal(PyUnicode_FromFormat("%U.%U", pkgname.get(), name));
        if (!full)
            return {};
        value = Ref::steal(PyImport_GetModule(full.get()));
        if (value || PyErr_Occurred())
            return value;
    }
    PyErr_Clear();
    import_from_error(module, name);
    return {};
}

// One import statement, run as the statement itself would run at the module's top level.
int run_import_step(PyObject* globals, PyObject* builtins, const ImportStep& step) noexcept
{
    Ref import = Ref::borrow(PyDict_GetItemString(builtins, "__import__"));
    if (!import) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "__import__ not found");
        return -1;
    }
    Ref name = Ref::steal(PyUnicode_FromString(step.module));
    if (!name)
        return -1;
    Ref fromlist;
    if (step.as) {
        fromlist = Ref::borrow(Py_None);
    } else {
        Py_ssize_t count = 0;
        while (step.names[count])
            ++count;
        fromlist = Ref::steal(PyTuple_New(count));
        if (!fromlist)
            return -1;
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyUnicode_FromString(step.names[i]);
            if (!item)
                return -1;
            PyTuple_SET_ITEM(fromlist.get(), i, item);
        }
    }
    Ref level = Ref::steal(PyLong_FromLong(0));
    if (!level)
        return -1;
    Ref module = call(import.get(), name.get(), globals, globals, fromlist.get(), level.get());
    if (!module)
        return -1;

    if (step.as) {
        // `import a.b as c` binds the submodule: the top package's attributes, walked.
        const char* dot = step.module;
        while ((dot = std::strchr(dot, '.')) != nullptr) {
            ++dot;
            const char* end = std::strchr(dot, '.');
            Ref part = Ref::steal(end ? PyUnicode_FromStringAndSize(dot, end - dot) : PyUnicode_FromString(dot));
            if (!part)
                return -1;
            module = import_from(module.get(), part.get());
            if (!module)
                return -1;
        }
        return PyDict_SetItemString(globals, step.as, module.get());
    }
    for (const char* const* n = step.names; *n; ++n) {
        Ref attr_name = Ref::steal(PyUnicode_InternFromString(*n));
        if (!attr_name)
            return -1;
        Ref value = import_from(module.get(), attr_name.get());
        if (!value || PyDict_SetItem(globals, attr_name.get(), value.get()) < 0)
            return -1;
    }
    return 0;
}

}  // namespace

int run_imports(PyObject* globals, PyObject* builtins) noexcept
{
    for (const ImportStep& step : import_steps)
        if (run_import_step(globals, builtins, step) < 0)
            return -1;
    return 0;
}

}  // namespace belvane
