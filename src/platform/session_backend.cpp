#include "platform/session_backend.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace orbanel {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

WaylandDesktop desktop_of(const std::optional<std::string>& current_desktop) {
  if (!present(current_desktop)) return WaylandDesktop::other;
  std::string_view list = *current_desktop;
  WaylandDesktop found = WaylandDesktop::other;
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string name = lower(list.substr(0, colon));
    // Derived sessions name their base too ("ubuntu:GNOME", "GNOME-Classic:GNOME").
    if (name == "gnome") return WaylandDesktop::gnome;
    if (name == "kde") found = WaylandDesktop::kde;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return found;
}

}  // namespace

SessionEnv read_session_env() {
  return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY"),
          variable("XDG_CURRENT_DESKTOP")};
}

BackendChoice choose_backend(const SessionEnv& env) {
  const std::string type = present(env.session_type) ? lower(*env.session_type) : std::string();
  BackendChoice choice;
  if (present(env.wayland_display)) {
    choice.backend = SessionBackend::wayland;
    choice.reason = "WAYLAND_DISPLAY is " + *env.wayland_display;
  } else if (type == "wayland") {
    choice.backend = SessionBackend::wayland;
    choice.reason = "XDG_SESSION_TYPE is wayland";
  } else if (type == "x11") {
    choice.reason = "XDG_SESSION_TYPE is x11";
  } else if (present(env.x_display)) {
    choice.reason = "DISPLAY is " + *env.x_display + " and no Wayland display is named";
  } else {
    choice.reason = "no display session is named (WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY are unset)";
  }
  if (choice.backend == SessionBackend::wayland) {
    choice.desktop = desktop_of(env.current_desktop);
    if (present(env.x_display)) choice.reason += "; the X display " + *env.x_display + " is XWayland and is not probed";
  }
  return choice;
}

std::string backend_log_line(const BackendChoice& choice) {
  std::string line = "[platform] ";
  if (choice.backend == SessionBackend::x11) {
    line += "X11 backend";
  } else {
    line += "Wayland backend";
    if (choice.desktop == WaylandDesktop::gnome) line += " (GNOME)";
    if (choice.desktop == WaylandDesktop::kde) line += " (KDE Plasma)";
  }
  return line + ": " + choice.reason;
}

}  // namespace orbanel
