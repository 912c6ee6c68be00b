// Module globals are looked up at each use, as Python code would: the module's dict, then the
// built-ins. A dict watcher on both dicts bumps a generation on every change, so a lookup
// whose dicts have not changed since its last resolution is a single comparison.
#include "strategy/module.hpp"

namespace belvane {
namespace {

int watcher_id = -1;

int on_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) noexcept
{
    ++globals_generation;
    return 0;
}

// The interpreter's own NameError of a missing global, its `name` included.
void name_error(PyObject* key) noexcept
{
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    Ref raised = Ref::steal(PyErr_GetRaisedException());
    if (PyObject_SetAttrString(raised.get(), "name", key) < 0)
        return;
    PyErr_SetRaisedException(raised.release());
}

}  // namespace

int globals_watch(State& st) noexcept
{
    if (watcher_id < 0) {
        watcher_id = PyDict_AddWatcher(on_dict_change);
        if (watcher_id < 0)
            return -1;
    }
    ++globals_generation;
    if (PyDict_Watch(watcher_id, st.globals) < 0 || PyDict_Watch(watcher_id, st.builtins.get()) < 0)
        return -1;
    return 0;
}

void globals_unwatch(State& st) noexcept
{
    ++globals_generation;
    if (watcher_id < 0)
        return;
    if ((st.globals && PyDict_Unwatch(watcher_id, st.globals) < 0)
        || (st.builtins && PyDict_Unwatch(watcher_id, st.builtins.get()) < 0)
        || PyDict_ClearWatcher(watcher_id) < 0)
        PyErr_WriteUnraisable(nullptr);
    watcher_id = -1;
    st.globals = nullptr;
}

Mod::Mod(PyObject* module) noexcept
    : self_(module), state_(static_cast<State*>(PyModule_GetState(module)))
{
}

PyObject* Mod::resolve(G g) noexcept
{
    auto& cached = state_->cache[static_cast<int>(g)];
    PyObject* key = name(g);
    if (!state_->globals) {
        // A callable kept alive after its module was torn down.
        PyErr_SetString(PyExc_RuntimeError, "the Belvane module has been unloaded");
        return nullptr;
    }
    PyObject* value = PyDict_GetItemWithError(state_->globals, key);
    if (!value) {
        if (PyErr_Occurred())
            return nullptr;
        value = PyDict_GetItemWithError(state_->builtins.get(), key);
        if (!value) {
            if (!PyErr_Occurred())
                name_error(key);
            return nullptr;
        }
    }
    cached = {value, globals_generation};
    return value;
}

Ref Mod::global(G g) noexcept { return Ref::borrow(peek(g)); }

bool Mod::is_own(PyObject* obj, PyCFunction entry) const noexcept
{
    return PyCFunction_Check(obj) && PyCFunction_GET_FUNCTION(obj) == entry
        && PyCFunction_GET_SELF(obj) == self_;
}

}  // namespace belvane
