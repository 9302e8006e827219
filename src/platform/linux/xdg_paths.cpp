#include "platform/linux/xdg_paths.h"

#include <cstdlib>
#include <system_error>

#include "core/base/result.h"
#include "core/config/app_identity.h"

namespace orbanel {
namespace {

// The XDG rules ignore relative values of these variables.
Result<std::filesystem::path> base_dir(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("HOME is not set to an absolute path"));
  return std::filesystem::path(home) / fallback_below_home;
}

}  // namespace

Result<std::filesystem::path> xdg_data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> xdg_app_data_dir() {
  auto base = xdg_data_home();
  if (!base) return base;
  return *base / APP_ID;
}

Result<std::filesystem::path> xdg_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot resolve /proc/self/exe: " + ec.message());
  return path;
}

}  // namespace orbanel
