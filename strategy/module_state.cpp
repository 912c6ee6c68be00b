// The module's life, from its creation to its free, and the rule that it lives once per process.
#include "strategy/module_state.hpp"

#include "common/module_function.hpp"
#include "common/pending_error.hpp"
#include "strategy/imports.hpp"
#include "strategy/streets.hpp"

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

int module_exec_steps(PyObject* module, std::span<PyMethodDef> callables) noexcept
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
    st.count_key = count_key();
    if (!st.count_key || globals_watch(st) < 0)
        return -1;

    if (run_imports(st.globals, st.builtins.get()) < 0)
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

}  // namespace

PyObject* module_create(PyObject* spec, PyModuleDef*) noexcept
{
    if (refuse_second(nullptr) < 0)
        return nullptr;
    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name)
        return nullptr;
    return PyModule_NewObject(name.get());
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

int module_exec(PyObject* module, std::span<PyMethodDef> callables) noexcept
{
    if (module_exec_steps(module, callables) == 0)
        return 0;
    // A failed start leaves nothing behind, so the next import starts again from the top.
    bv::PendingError failure;
    State* st = state_of(module);
    if (st && st->globals)
        globals_unwatch(*st);
    release_mark(module);
    return -1;
}

}  // namespace belvane
