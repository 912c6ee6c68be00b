// The checks of the module's arguments, each error naming the callable and the argument: 0, or
// -1 with the error set.
#pragma once

#include "common/ref.hpp"
#include "odds/context.hpp"
#include "odds/module_state.hpp"

#include <cstddef>

namespace odds {

inline constexpr double european_hit_probability = 30.0 / 37.0;

// Whether x is an int, a float or any numbers.Real: 1, 0, or -1 with an exception.
[[nodiscard]] int is_real(ModuleState& st, PyObject* x) noexcept;

// An int, a float or any numbers.Real; else TypeError.
[[nodiscard]] int check_real(ModuleState& st, const char* fname, const char* name, PyObject* x) noexcept;

// A base unit greater than 0: at 0 or below every stake would be 0 or less, and a run with a
// goal would never end. ValueError naming it (`name`, "base_unit" unless given) otherwise.
[[nodiscard]] int check_base_unit(const char* fname, PyObject* base_unit, const char* name = "base_unit") noexcept;

// hit_probability (null when not given: 30/37) as a float from 0 to 1.
[[nodiscard]] int hit_probability_of(ModuleState& st, const char* fname, PyObject* given, double& p) noexcept;

// max_states (null when not given: the module's own limit, max_states) as a number of states
// from 1 on; TypeError for a value that is not an int, ValueError below 1.
[[nodiscard]] int state_limit_of(const char* fname, PyObject* given, std::size_t& limit) noexcept;

// threads, a number of threads from 1 on: TypeError for a value that is not an int, ValueError
// below 1.
[[nodiscard]] int thread_count_of(const char* fname, PyObject* given, std::size_t& threads) noexcept;

// levels, a number of levels from 0 on: TypeError for a value that is not an int, ValueError
// below 0.
[[nodiscard]] int level_count_of(const char* fname, PyObject* given, std::size_t& levels) noexcept;

// A real number as a float.
[[nodiscard]] int real_as_double(ModuleState& st, const char* fname, const char* name, PyObject* x,
                                 double& out) noexcept;

// The name of a solver, as the private calls that take one solver alone take it ('kernel',
// 'stretches', 'walk').
[[nodiscard]] int solvers_of(PyObject* name, Solvers& out) noexcept;

// The runs' `round`: the one in the builtins now, whatever stands under that name.
[[nodiscard]] bv::Ref current_round(ModuleState& st) noexcept;

// The live run's `math.prod`: what stands under that name in the math module now.
[[nodiscard]] bv::Ref current_prod(ModuleState& st) noexcept;

}  // namespace odds
