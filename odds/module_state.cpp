// The module's start-up (the types and callables it looks up once, its result types, TooLarge
// and MAX_STATES), and the life of its state.
#include "odds/module_state.hpp"

#include "common/calls.hpp"
#include "common/module_function.hpp"
#include "odds/refusal.hpp"
#include "odds/results.hpp"

#include <limits>
#include <new>
#include <utility>

namespace odds {

int exec_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    // CPython supplies the state as raw zeroed memory, so the constructor has to run before any
    // member is assigned.
    new (&st) ModuleState();
    // The function is noexcept, so a throwing new would end the process; the null test below turns
    // a failure into MemoryError. If only one allocation succeeds, free_module deletes it.
    st.buffers = new (std::nothrow) NativeBuffers();
    st.live_buffers = new (std::nothrow) LiveBuffers();
    if (!st.buffers || !st.live_buffers) {
        PyErr_NoMemory();
        return -1;
    }
    bv::Ref numbers = bv::Ref::steal(PyImport_ImportModule("numbers"));
    if (!numbers)
        return -1;
    st.real = bv::attr(numbers.get(), "Real");
    if (!st.real)
        return -1;
    st.builtins = bv::Ref::steal(PyImport_ImportModule("builtins"));
    st.round_name = bv::name("round");
    if (!st.builtins || !st.round_name)
        return -1;
    st.round = bv::builtin_round();
    if (!st.round)
        return -1;
    st.math = bv::Ref::steal(PyImport_ImportModule("math"));
    st.prod_name = bv::name("prod");
    if (!st.math || !st.prod_name)
        return -1;
    st.prod = bv::module_function("math", "prod");
    if (!st.prod)
        return -1;
    st.odds_type = named_tuple_type("Odds", odds_type_doc, odds_fields);
    st.live_odds_type = named_tuple_type("LiveOdds", live_odds_type_doc, live_odds_fields, 4);
    st.too_large = make_too_large_type();
    st.nan = bv::Ref::steal(PyFloat_FromDouble(std::numeric_limits<double>::quiet_NaN()));
    if (!st.odds_type || !st.live_odds_type || !st.too_large || !st.nan)
        return -1;
    // PyModule_AddObjectRef takes a new reference, so the state and the module's dict each own
    // one, and deleting the name from the module leaves the state's type alive.
    if (PyModule_AddObjectRef(module, "Odds", st.odds_type.get()) < 0
        || PyModule_AddObjectRef(module, "LiveOdds", st.live_odds_type.get()) < 0
        || PyModule_AddObjectRef(module, "TooLarge", st.too_large.get()) < 0)
        return -1;
    return PyModule_AddIntConstant(module, "MAX_STATES", static_cast<long>(max_states));
}

// Py_VISIT skips null, so a state that start-up left half filled can be traversed too. The names
// and nan are left out because strings and floats cannot form reference cycles.
int traverse_module(PyObject* module, visitproc visit, void* arg) noexcept
{
    ModuleState& st = state_of(module);
    Py_VISIT(st.odds_type.get());
    Py_VISIT(st.live_odds_type.get());
    Py_VISIT(st.too_large.get());
    Py_VISIT(st.real.get());
    Py_VISIT(st.builtins.get());
    Py_VISIT(st.round.get());
    Py_VISIT(st.math.get());
    Py_VISIT(st.prod.get());
    return 0;
}

// Each assignment drops a reference and leaves the member empty, so a second call does nothing.
// The buffers stay for free_module.
int clear_module(PyObject* module) noexcept
{
    ModuleState& st = state_of(module);
    st.odds_type = bv::Ref();
    st.live_odds_type = bv::Ref();
    st.too_large = bv::Ref();
    st.nan = bv::Ref();
    st.real = bv::Ref();
    st.builtins = bv::Ref();
    st.round_name = bv::Ref();
    st.round = bv::Ref();
    st.math = bv::Ref();
    st.prod_name = bv::Ref();
    st.prod = bv::Ref();
    return 0;
}

void free_module(void* module) noexcept
{
    // The collector may not have called clear_module before, so the references are dropped here in
    // any case.
    clear_module(static_cast<PyObject*>(module));
    ModuleState& st = state_of(static_cast<PyObject*>(module));
    // The exchange leaves null in the state, and deleting null does nothing, which also covers a
    // start-up that failed early.
    delete std::exchange(st.buffers, nullptr);
    delete std::exchange(st.live_buffers, nullptr);
}

}  // namespace odds
