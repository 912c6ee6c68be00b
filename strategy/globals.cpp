// Module globals are looked up at each use, as Python code would: the module's dict, then the
// built-ins. A dict watcher on both dicts bumps a generation on every change, so a lookup
// whose dicts have not changed since its last resolution is a single comparison. The same
// watcher follows the dicts of the host modules whose operations a long loop calls at every
// step, on a generation of their own. The interpreter has only a few watchers for all its
// extensions: a module that finds none free keeps nothing and looks up at every use.
#include "strategy/module.hpp"

namespace belvane {
namespace {

int watcher_id = -1;
PyObject* own_dicts[2] = {nullptr, nullptr};  // borrowed: the module's dict and the built-ins

// Borrowed: a host dict leaves the list when it is deallocated. Beyond the few a process
// needs, further dicts are not watched.
constexpr int max_host_dicts = 8;
PyObject* host_dicts[max_host_dicts] = {};

int on_dict_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) noexcept
{
    if (dict == own_dicts[0] || dict == own_dicts[1]) {
        ++globals_generation;
        return 0;
    }
    ++hosts_generation;
    if (event == PyDict_EVENT_DEALLOCATED)
        for (PyObject*& watched : host_dicts)
            if (watched == dict)
                watched = nullptr;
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
    ++globals_generation;
    if (watcher_id < 0) {
        // It fails only where every watcher is taken.
        watcher_id = PyDict_AddWatcher(on_dict_change);
        if (watcher_id < 0) {
            PyErr_Clear();
            return 0;
        }
    }
    own_dicts[0] = st.globals;
    own_dicts[1] = st.builtins.get();
    if (PyDict_Watch(watcher_id, st.globals) < 0 || PyDict_Watch(watcher_id, st.builtins.get()) < 0)
        return -1;
    return 0;
}

void globals_unwatch(State& st) noexcept
{
    ++globals_generation;
    ++hosts_generation;
    st.globals = nullptr;
    if (watcher_id < 0)
        return;
    // Each failure is reported where it happens, so that no call is made with it pending.
    auto unwatch = [](PyObject* dict) {
        if (dict && PyDict_Unwatch(watcher_id, dict) < 0)
            PyErr_WriteUnraisable(nullptr);
    };
    unwatch(own_dicts[0]);
    unwatch(own_dicts[1]);
    for (PyObject*& watched : host_dicts) {
        unwatch(watched);
        watched = nullptr;
    }
    if (PyDict_ClearWatcher(watcher_id) < 0)
        PyErr_WriteUnraisable(nullptr);
    watcher_id = -1;
    own_dicts[0] = own_dicts[1] = nullptr;
}

std::uint64_t cacheable_generation() noexcept { return watcher_id < 0 ? 0 : globals_generation; }

bool watch_host_dict(PyObject* dict) noexcept
{
    if (watcher_id < 0)
        return false;
    PyObject** free_slot = nullptr;
    for (PyObject*& watched : host_dicts) {
        if (watched == dict)
            return true;
        if (!watched && !free_slot)
            free_slot = &watched;
    }
    if (!free_slot)
        return false;
    if (PyDict_Watch(watcher_id, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    *free_slot = dict;
    return true;
}

Mod::Mod(PyObject* module) noexcept : self_(module), state_(static_cast<State*>(PyModule_GetState(module))) {}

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
    cached = {value, cacheable_generation()};
    return value;
}

Ref Mod::global(G g) noexcept { return Ref::borrow(peek(g)); }

bool Mod::is_own(PyObject* obj, PyCFunction entry) const noexcept
{
    return PyCFunction_Check(obj) && PyCFunction_GET_FUNCTION(obj) == entry && PyCFunction_GET_SELF(obj) == self_;
}

}  // namespace belvane
