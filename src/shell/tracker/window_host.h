// The tracker's side of its window: starts the window process when the window is to be shown,
// answers the page's messages that arrive from it, and ends it when the window is closed. The
// tracker itself never loads the web engine, so it stays small while it waits in the tray.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "shell/tracker/bridge.h"

namespace orbanel {

struct WindowHostOptions {
  std::string program;                         // the window program; empty: kWindowProgram beside this one
  std::vector<std::string> args;               // passed on (--automation, --report-first-paint, --started-us=N)
  unsigned preload_seconds = 20;               // how long a window started ahead waits to be shown
  std::vector<std::string> unset_environment;  // variables the tracker set for itself alone
  // Where the page's calls go (the tracker's bridge); without it each is answered with an error.
  std::function<void(const BridgeCall&, CommandDone)> route;
};

void window_host_configure(WindowHostOptions options);

// Shows and raises the window, starting its process when none runs.
Result<void> window_host_show();
// Starts the window process with the window still hidden, when none runs, so that a show soon
// after finds the page loaded. A window not shown within `preload_seconds` is closed again, so
// the tracker goes back to its small size in the tray.
void window_host_preload();
// Closes the window; its process ends (under automation it only hides).
void window_host_hide();
[[nodiscard]] bool window_host_visible();
// The running window process, or 0.
[[nodiscard]] GPid window_host_pid();

}  // namespace orbanel
