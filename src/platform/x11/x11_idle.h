// Time since the last keyboard or mouse input, from the X server's screen-saver extension.
#pragma once

#include <optional>

#include "platform/x11/x11_connection.h"

namespace orbanel {

// True when the server offers the MIT-SCREEN-SAVER extension the idle probe needs.
[[nodiscard]] bool has_idle_extension(X11Connection& x);

// Seconds since the last input of any kind, or nothing when the query fails.
[[nodiscard]] std::optional<double> query_idle_seconds(X11Connection& x);

}  // namespace orbanel
