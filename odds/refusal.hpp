// A setting too large to solve: belvane_odds.TooLarge, a ValueError (code that catches
// ValueError keeps working), with what the solver that would answer it needs and the limit in
// force as attributes, so that a caller never reads the message to tell a refusal.
#pragma once

#include "common/ref.hpp"
#include "odds/context.hpp"

#include <cstddef>

namespace odds {

// The exception type, made once by the module's start-up.
[[nodiscard]] bv::Ref make_too_large_type() noexcept;

enum class Measure : std::uint8_t { states, bytes };

// Raises TooLarge for the solver named (`"kernel"`, `"stretches"`, `"walk"`): `needed` of the
// measure where the solver knows it before solving (a negative value where it knows only that
// it needs more than the limit), `limit` in force. Step::error.
Step too_large(Context& c, const char* solver, double needed, std::size_t limit, Measure measure) noexcept;

}  // namespace odds
