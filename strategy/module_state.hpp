// The Belvane module's life: its creation, its start (the imports, then the callables bound as
// globals), what the collector sees of its state, and the rule that it lives once per process.
// The hooks of its declaration in module.cpp.
#pragma once

#include "strategy/module.hpp"

#include <span>

namespace belvane {

PyObject* module_create(PyObject* spec, PyModuleDef* def) noexcept;
// The imports, then one function per entry of `callables`, bound as a module global in order.
int module_exec(PyObject* module, std::span<PyMethodDef> callables) noexcept;
int module_traverse(PyObject* module, visitproc visit, void* arg) noexcept;
int module_clear(PyObject* module) noexcept;
void module_free(void* module) noexcept;

}  // namespace belvane
