// The choice of backend from the session's environment.
#include <gtest/gtest.h>

#include "platform/session_backend.h"

namespace orbanel {
namespace {

// The environment fields appear in the order the rows use them: Wayland display, session type, X
// display, desktop name. The remaining fields are the expected backend, the expected Wayland
// desktop and the exact log line.
struct Case {
  const char* name;
  SessionEnv env;
  SessionBackend backend;
  WaylandDesktop desktop;
  const char* line;
};

// The rows pin down these rules. A non-empty Wayland display wins even over an x11 session type;
// without one, a session type of "Wayland" in any case picks Wayland; a tty type or empty values
// count as absent; anything else falls to X11. The desktop is told apart only on Wayland, from a
// colon-separated name such as "ubuntu:GNOME", and X11 always reports other.
TEST(SessionBackend, TheSessionDecidesAndTheLineSaysWhy) {
  using enum SessionBackend;
  using enum WaylandDesktop;
  // On Wayland the line names the X display as XWayland that is not probed; the Plasma row has no
  // X display, so that clause is left off.
  const Case cases[] = {
      {"X11 session", {{}, "x11", ":0", "XFCE"}, x11, other, "[platform] X11 backend: XDG_SESSION_TYPE is x11"},
      {"bare X server without a session manager",
       {{}, {}, ":1", {}},
       x11,
       other,
       "[platform] X11 backend: DISPLAY is :1 and no Wayland display is named"},
      {"a tty session type counts as none",
       {{}, "tty", ":1", {}},
       x11,
       other,
       "[platform] X11 backend: DISPLAY is :1 and no Wayland display is named"},
      {"nothing at all",
       {},
       x11,
       other,
       "[platform] X11 backend: no display session is named (WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY are unset)"},
      {"empty values count as unset",
       {"", "", "", ""},
       x11,
       other,
       "[platform] X11 backend: no display session is named (WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY are unset)"},
      {"sway with XWayland",
       {"wayland-1", "wayland", ":0", "sway"},
       wayland,
       other,
       "[platform] Wayland backend: WAYLAND_DISPLAY is wayland-1; the X display :0 is XWayland and is not probed"},
      {"GNOME on Wayland",
       {"wayland-0", "wayland", ":0", "ubuntu:GNOME"},
       wayland,
       gnome,
       "[platform] Wayland backend (GNOME): WAYLAND_DISPLAY is wayland-0; the X display :0 is XWayland and is not "
       "probed"},
      {"Plasma on Wayland",
       {"wayland-0", "wayland", {}, "KDE"},
       wayland,
       kde,
       "[platform] Wayland backend (KDE Plasma): WAYLAND_DISPLAY is wayland-0"},
      {"Wayland session started before WAYLAND_DISPLAY was exported",
       {{}, "Wayland", ":0", "Hyprland"},
       wayland,
       other,
       "[platform] Wayland backend: XDG_SESSION_TYPE is wayland; the X display :0 is XWayland and is not probed"},
      {"a Wayland display wins over a stale session type",
       {"wayland-2", "x11", {}, "GNOME-Classic:GNOME"},
       wayland,
       gnome,
       "[platform] Wayland backend (GNOME): WAYLAND_DISPLAY is wayland-2"},
      {"an X11 session keeps X11 whatever the desktop",
       {{}, "x11", ":0", "KDE"},
       x11,
       other,
       "[platform] X11 backend: XDG_SESSION_TYPE is x11"},
  };
  // Backend, desktop and line are checked together for each row, and SCOPED_TRACE names the
  // failing row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackendChoice choice = choose_backend(c.env);
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.desktop, c.desktop);
    EXPECT_EQ(backend_log_line(choice), c.line);
  }
}

}  // namespace
}  // namespace orbanel
