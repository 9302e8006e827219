// The frontmost window (and on GNOME the idle time) on Wayland desktops whose compositor keeps
// windows from other programs: GNOME Shell and KWin. A small add-on of ours runs inside the
// desktop and reports the focused window's application id and title over the session bus; it
// is installed for this user only, and only when the user asks for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "platform/platform.h"
#include "platform/wayland/desktop_bus.h"

namespace orbanel {

class DesktopReporter {
 public:
  virtual ~DesktopReporter() = default;
  // The focused window as the add-on reports it; nothing while the add-on is not reporting or
  // no window has the focus.
  [[nodiscard]] virtual std::optional<WindowInfo> frontmost() = 0;
  // Seconds without input where the desktop tells them on the bus; nothing otherwise.
  [[nodiscard]] virtual std::optional<double> idle_seconds() { return std::nullopt; }
  [[nodiscard]] virtual WindowAccessState access() = 0;
  // Puts the add-on in place for this user and asks the desktop to load it.
  [[nodiscard]] virtual Result<void> install() = 0;
};

// Writes one file of an add-on, creating its folders; the file is replaced whole or not at all.
[[nodiscard]] Result<void> write_add_on_file(const std::filesystem::path& path, std::string_view text);

// Longest wait for the desktop's answer on the bus: a probe must not hold the monitor up.
inline constexpr std::chrono::milliseconds DESKTOP_CALL_LIMIT{500};

// GNOME Shell: the extension's answer on request, Mutter's idle monitor. Extensions live under
// `data_home`/gnome-shell/extensions.
[[nodiscard]] std::unique_ptr<DesktopReporter> make_gnome_shell_reporter(BusConnection bus,
                                                                         std::filesystem::path data_home);

// KWin: the script's reports, received by an object this process puts on the bus. Scripts live
// under `data_home`/kwin/scripts and are switched on in `config_home`/kwinrc.
[[nodiscard]] std::unique_ptr<DesktopReporter> make_kwin_reporter(BusConnection bus, std::filesystem::path data_home,
                                                                  std::filesystem::path config_home);

// The bus names and paths both add-ons use: GNOME Shell serves Get() at OBJECT_PATH on its own
// connection; the KWin script calls Report() on the tracker's SERVICE.
inline constexpr const char* ACTIVE_WINDOW_SERVICE = "com.vestrahold.tracker.ActiveWindow";
inline constexpr const char* ACTIVE_WINDOW_PATH = "/com/vestrahold/tracker/ActiveWindow";
inline constexpr const char* ACTIVE_WINDOW_INTERFACE = "com.vestrahold.tracker.ActiveWindow";
inline constexpr const char* GNOME_EXTENSION_UUID = "active-window@tracker.vestrahold.com";
inline constexpr const char* KWIN_SCRIPT_ID = "orbanel-active-window";

}  // namespace orbanel
