// Street arithmetic shared by the live run: street s holds the numbers 3s-2, 3s-1 and 3s.
#pragma once

#include "strategy/module.hpp"

namespace belvane {

// The sort key of top_ten_streets, `lambda x: x[1]`, as a new function object (the module state
// keeps one).
[[nodiscard]] Ref count_key() noexcept;

// top_ten_streets and get_flat_numbers_from_streets, called through their module globals.
[[nodiscard]] Ref choose_top_streets(Mod& m, PyObject* counter) noexcept;
[[nodiscard]] Ref flat_numbers_of(Mod& m, PyObject* streets) noexcept;

}  // namespace belvane
