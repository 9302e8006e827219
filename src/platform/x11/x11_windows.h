// Window probes on X11: the frontmost window and the windows on screen, each as application
// name and title.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/platform.h"

namespace orbanel {

// The application name (class part of WM_CLASS, else the process name of _NET_WM_PID) and the
// title (_NET_WM_NAME, else WM_NAME) of `window`. Nothing when the window does not exist (any
// more). The caller holds `x.mutex`.
[[nodiscard]] std::optional<WindowInfo> read_window_info(X11Connection& x, Window window);

// The window in front: _NET_ACTIVE_WINDOW when a window manager publishes it, else the
// top-level client holding the input focus. Nothing when no window is in front or a request
// fails.
[[nodiscard]] std::optional<WindowInfo> query_frontmost_window(X11Connection& x);

// The viewable client windows: _NET_CLIENT_LIST, or the root's mapped children without a
// window manager. Windows that vanish during the query are left out.
[[nodiscard]] std::vector<WindowInfo> query_on_screen_windows(X11Connection& x);

}  // namespace orbanel
