// Screen capture on X11: the whole root window as an RGB picture.
#pragma once

#include <optional>

#include "platform/linux/png_file.h"
#include "platform/linux/x11_connection.h"

namespace orbanel {

enum class CaptureMethod { shared_memory, plain };

// The current screen contents. Shared memory (MIT-SHM) avoids copying the picture through the
// socket and is tried first when the server offers it; `method` forces one way (for tests and
// the benchmark). Nothing when the screen cannot be read.
[[nodiscard]] std::optional<RgbImage> capture_root(X11Connection& x,
                                                   std::optional<CaptureMethod> method = std::nullopt);

}  // namespace orbanel
