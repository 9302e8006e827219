// The Wayland implementation of the platform seam, for compositors that list their windows
// (wlroots-based ones: sway, Hyprland, river, labwc, Wayfire).
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/session_backend.h"

namespace orbanel {

// The real platform on a Wayland session. Probes that cannot work (no compositor, a protocol
// the compositor does not offer) answer with failures, never crash; a compositor that goes away
// is looked for again every few seconds. Microphone, data directory and start at login are the
// same as on X11.
[[nodiscard]] std::unique_ptr<Platform> make_wayland_platform(WaylandDesktop desktop);

}  // namespace orbanel
