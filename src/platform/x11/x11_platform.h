// The X11 backend of the platform seam.
#pragma once

#include <memory>

#include "platform/linux/xdg_paths.h"
#include "platform/platform.h"

namespace orbanel {

// The real platform for this machine. Probes that cannot work (no display, no sound server)
// answer with failures, never crash; a display or sound server that goes away is looked for
// again every few seconds.
[[nodiscard]] std::unique_ptr<Platform> make_x11_platform();

}  // namespace orbanel
