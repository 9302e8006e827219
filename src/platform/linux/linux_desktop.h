// What every Linux desktop backend answers the same way, X11 or Wayland: the system's name, the
// XDG data folder and the autostart entry of the running program.
#pragma once

#include "core/base/result.h"
#include "platform/linux/autostart.h"
#include "platform/linux/xdg_paths.h"
#include "platform/platform.h"

namespace orbanel {

class LinuxDesktop : public Platform {
 public:
  std::string os_name() final { return "linux"; }
  Result<std::filesystem::path> app_data_dir() final { return xdg_app_data_dir(); }
  Result<bool> autostart_registered() final {
    auto exe = current_executable();
    if (!exe) return std::unexpected(exe.error());
    return orbanel::autostart_registered(*exe);
  }
  Result<void> register_autostart() final {
    auto exe = current_executable();
    if (!exe) return std::unexpected(exe.error());
    return orbanel::register_autostart(*exe);
  }
  Result<void> unregister_autostart() final { return unregister_autostart_entry(); }
};

}  // namespace orbanel
