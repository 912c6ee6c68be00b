// The module's start-up imports, run as its Python source's import statements would run them
// at its top level, binding their names as module globals in a fixed order.
#pragma once

#include "common/ref.hpp"

namespace belvane {

// Every import statement in turn into `globals`, through `__import__` of `builtins`: 0, or -1
// with the first failing statement's exception (the later ones not run).
[[nodiscard]] int run_imports(PyObject* globals, PyObject* builtins) noexcept;

}  // namespace belvane
