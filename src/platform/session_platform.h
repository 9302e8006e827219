// The platform for the desktop session this process runs in.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace orbanel {

// Chooses the backend from the environment (session_backend.h), writes the one start-up line
// naming it and why to standard error, and builds it.
[[nodiscard]] std::unique_ptr<Platform> make_session_platform();

}  // namespace orbanel
