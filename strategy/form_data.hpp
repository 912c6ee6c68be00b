// The host's saved form data, as the live run takes its progression from it.
#pragma once

#include "strategy/module.hpp"

namespace belvane {

// The form-data hand-over: read form_data.txt under APPDATA, empty it, wait until the host
// has written it, and give the parsed progression (process_data of what was read).
[[nodiscard]] Ref form_data_handover(Mod& m) noexcept;

}  // namespace belvane
