// The Belvane module: start-up (the imports the strategy needs, bound as module globals in a
// fixed order, then its nine callables) and the rule that it lives once per process.
#include "common/module_function.hpp"
#include "common/pending_error.hpp"
#include "strategy/callables.hpp"
#include "strategy/pyutil.hpp"

#include <cstring>
#include <new>

namespace belvane {
namespace {

// One live module per process, and the interpreter it belongs to. A module counts from its
// execution on: the interpreter frees a module's state (module_free) only once it has been
// executed, so a module created and dropped unexecuted holds nothing. The mark goes with the
// module: freed, or cleared by the collector, or failed to start.
PyInterpreterState* owner = nullptr;
PyObject* live_module = nullptr;  // borrowed

// Refuses a module while another one is live: from another interpreter with ImportError,
// from this one with RuntimeError.
int refuse_second(PyObject* module) noexcept
{
    if (!live_module || live_module == module)
        return 0;
    if (owner != PyInterpreterState_Get())
        PyErr_SetString(PyExc_ImportError, "Belvane is already loaded by another interpreter of this process");
    else
        PyErr_SetString(PyExc_RuntimeError, "Belvane can be initialised only once per process");
    return -1;
}

void release_mark(PyObject* module) noexcept
{
    if (live_module == module) {
        live_module = nullptr;
        owner = nullptr;
    }
}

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

// The sort key of top_ten_streets: a street count pair's count.
PyObject* count_of(PyObject*, PyObject* pair) noexcept
{
    Ref one = Ref::steal(PyLong_FromLong(1));
    return one ? PyObject_GetItem(pair, one.get()) : nullptr;
}

PyMethodDef count_key_def = {"<lambda>", count_of, METH_O, nullptr};

#define BELVANE_O(name, param)                                                                                         \
    {                                                                                                                  \
#name, reinterpret_cast < PyCFunction>(name), METH_O, #name "($module, " param ", /)\n--\n\n"                  \
    }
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

State* state_of(PyObject* module) noexcept { return static_cast<State*>(PyModule_GetState(module)); }

int intern_all(State& st) noexcept
{
    static const char* const global_texts[] = {
#define BELVANE_TEXT(ident, text) text,
        BELVANE_GLOBALS(BELVANE_TEXT)};
    static const char* const string_texts[] = {BELVANE_STRINGS(BELVANE_TEXT)
#undef BELVANE_TEXT
    };
    for (int i = 0; i < global_count; ++i)
        if (!(st.global_names[i] = Ref::steal(PyUnicode_InternFromString(global_texts[i]))))
            return -1;
    for (int i = 0; i < string_count; ++i)
        if (!(st.strings[i] = Ref::steal(PyUnicode_InternFromString(string_texts[i]))))
            return -1;
    return 0;
}

PyObject* module_create(PyObject* spec, PyModuleDef*) noexcept
{
    if (refuse_second(nullptr) < 0)
        return nullptr;
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name)
        return nullptr;
    return PyModule_NewObject(name.get());
}

int module_exec_steps(PyObject* module) noexcept
{
    State& st = *new (state_of(module)) State();
    // Two modules may have been created before either was executed.
    if (refuse_second(module) < 0)
        return -1;
    live_module = module;
    owner = PyInterpreterState_Get();
    st.globals = PyModule_GetDict(module);
    st.builtins = Ref::borrow(PyEval_GetBuiltins());
    if (!st.builtins || intern_all(st) < 0)
        return -1;
    st.builtin_round = bv::builtin_round();
    if (!st.builtin_round)
        return -1;
    st.count_key = Ref::steal(PyCFunction_NewEx(&count_key_def, nullptr, nullptr));
    if (!st.count_key || globals_watch(st) < 0)
        return -1;

    for (const ImportStep& step : import_steps)
        if (run_import_step(st.globals, st.builtins.get(), step) < 0)
            return -1;

    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name)
        return -1;
    for (PyMethodDef& def : callables) {
        Ref fn = Ref::steal(PyCFunction_NewEx(&def, module, module_name.get()));
        if (!fn || PyDict_SetItemString(st.globals, def.ml_name, fn.get()) < 0)
            return -1;
    }
    return 0;
}

// The state's references to collected objects, so that a cycle through them is found. They
// are dropped only when the module is freed: a callable kept alive past the module's clear
// still reads them before it finds the module gone.
int module_traverse(PyObject* module, visitproc visit, void* arg) noexcept
{
    State* st = state_of(module);
    if (!st)
        return 0;
    Py_VISIT(st->builtins.get());
    Py_VISIT(st->builtin_round.get());
    Py_VISIT(st->count_key.get());
    return 0;
}

// The collector clears the module before it frees its dict: stop watching the dict while it
// still exists. A cleared module has lost its callables, so it no longer holds the mark either.
int module_clear(PyObject* module) noexcept
{
    State* st = state_of(module);
    if (st && st->globals)
        globals_unwatch(*st);
    release_mark(module);
    return 0;
}

void module_free(void* module) noexcept
{
    PyObject* self = static_cast<PyObject*>(module);
    State* st = state_of(self);
    if (st) {
        if (st->globals)
            globals_unwatch(*st);
        st->~State();
    }
    release_mark(self);
}

int module_exec(PyObject* module) noexcept
{
    if (module_exec_steps(module) == 0)
        return 0;
    // A failed start leaves nothing behind, so the next import starts again from the top.
    bv::PendingError failure;
    State* st = state_of(module);
    if (st && st->globals)
        globals_unwatch(*st);
    release_mark(module);
    return -1;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(module_create)},
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
    {0, nullptr},
};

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

PyMODINIT_FUNC PyInit_Belvane(void) { return PyModuleDef_Init(&belvane::module_def); }
