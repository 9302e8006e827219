// Which platform backend serves this desktop session. On a Wayland session the X server, when
// there is one, is XWayland: it sees only the programs that run under it, so its window and
// idle probes would report a stale or wrong window as if it were the user's.
#pragma once

#include <optional>
#include <string>

namespace orbanel {

enum class SessionBackend { x11, wayland };

// The desktop behind a Wayland session, as far as the session names it. It decides where the
// window and idle probes look when the compositor offers no protocol for them.
enum class WaylandDesktop { other, gnome, kde };

// The environment variables the choice reads; absent and empty count the same.
struct SessionEnv {
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> session_type;     // XDG_SESSION_TYPE
  std::optional<std::string> x_display;        // DISPLAY
  std::optional<std::string> current_desktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
};

struct BackendChoice {
  SessionBackend backend = SessionBackend::x11;
  WaylandDesktop desktop = WaylandDesktop::other;
  std::string reason;  // what in the environment decided it, for the start-up line
};

// The variables of this process.
[[nodiscard]] SessionEnv read_session_env();

// A Wayland display named in WAYLAND_DISPLAY, or a session that says it is Wayland, gets the
// Wayland backend; an X11 session or a bare DISPLAY gets the X11 backend. Without any of them
// the X11 backend is kept: it reports that it cannot open a display.
[[nodiscard]] BackendChoice choose_backend(const SessionEnv& env);

// The one start-up line naming the backend and the reason, without the line break.
[[nodiscard]] std::string backend_log_line(const BackendChoice& choice);

}  // namespace orbanel
