#include "platform/linux/linux_platform.h"

#include <cstdlib>

namespace orbanel {
namespace {

constexpr const char* BUNDLE_ID = "com.vestrahold.tracker";

// Window, idle and microphone probes are not wired yet: every sample fails cleanly.
class LinuxPlatform final : public Platform {
 public:
  double idle_seconds() override { return 0; }
  std::optional<WindowInfo> frontmost_window() override { return std::nullopt; }
  std::vector<WindowInfo> on_screen_windows() override { return {}; }
  bool microphone_in_use() override { return false; }
  bool screen_capture_allowed() override { return true; }
  bool request_screen_capture() override { return true; }
  void open_screen_capture_settings() override {}
  bool capture_screen(const std::filesystem::path&) override { return false; }
  std::string os_name() override { return "linux"; }
  std::expected<std::filesystem::path, std::string> app_data_dir() override { return xdg_app_data_dir(); }
  std::expected<bool, std::string> autostart_registered() override { return false; }
  std::expected<void, std::string> register_autostart() override { return std::unexpected("not supported yet"); }
};

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / BUNDLE_ID;
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("HOME is not set to an absolute path"));
  return std::filesystem::path(home) / ".local" / "share" / BUNDLE_ID;
}

std::unique_ptr<Platform> make_linux_platform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace orbanel
