// One connection to a Wayland compositor and what the probes read from it: the toplevel
// windows (wlroots foreign-toplevel management), the time since the last input (ext-idle-notify,
// else the KDE idle protocol) and the outputs for screen copies (wlroots screencopy).
//
// Not thread-safe: the owner serialises every call. Nothing here blocks longer than the limit a
// call is given; events are read and handled only inside calls (pump, wait_until, capture).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/png_file.h"
#include "platform/platform.h"

struct wl_display;

namespace orbanel {

// Which protocols the compositor offered, for the start-up line and the tests.
struct WaylandFeatures {
  bool toplevels = false;  // zwlr_foreign_toplevel_manager_v1
  bool screencopy = false;
  bool ext_idle = false;  // ext_idle_notifier_v1
  bool kde_idle = false;  // org_kde_kwin_idle
  bool seat = false;
  int outputs = 0;
};

class WaylandSession {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects to `display_name` (nullptr: $WAYLAND_DISPLAY, else wayland-0) and learns the
  // compositor's globals and current windows, giving up after `limit`. Nothing when no
  // compositor answers.
  [[nodiscard]] static std::unique_ptr<WaylandSession> open(const char* display_name = nullptr,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(2));
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // False once the compositor closed the connection or ended it with a protocol error.
  [[nodiscard]] bool alive() const;
  [[nodiscard]] WaylandFeatures features() const;

  // Reads and handles whatever the compositor has sent, waiting at most `wait` for the first
  // of it. False when the connection is dead.
  bool pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Sends everything queued and waits until the compositor has handled it and answered.
  [[nodiscard]] bool roundtrip(Deadline deadline);
  // Handles events until `done` holds; false at the deadline or when the connection dies.
  [[nodiscard]] bool wait_until(const std::function<bool()>& done, Deadline deadline);

  // The activated window (the most recently activated one when a compositor with several seats
  // reports more), as app id and title. Nothing when no window is activated or the compositor
  // does not list windows.
  [[nodiscard]] std::optional<WindowInfo> frontmost() const;
  // Every listed window that is not minimised, in the order the compositor announced them.
  [[nodiscard]] std::vector<WindowInfo> windows() const;
  // Seconds without input on the first seat, at `now`; nothing without an idle protocol.
  [[nodiscard]] std::optional<double> idle_seconds(std::chrono::steady_clock::time_point now) const;

  // A picture of every output, laid out by output position; nothing when the compositor cannot
  // copy the screen or does not answer before `deadline`.
  [[nodiscard]] std::optional<RgbImage> capture(Deadline deadline);

  // How long the compositor waits without input before reporting idle: the idle time reads 0
  // below it.
  static constexpr std::chrono::milliseconds IDLE_NOTICE_AFTER{1000};

  struct State;

 private:
  WaylandSession() = default;
  std::unique_ptr<State> state_;
};

}  // namespace orbanel
