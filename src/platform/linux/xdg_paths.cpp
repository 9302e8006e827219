#include "platform/linux/xdg_paths.h"

#include <cstdlib>
#include <system_error>

#include "core/config/app_identity.h"

namespace orbanel {
namespace {

// The XDG rules ignore relative values of these variables.
std::expected<std::filesystem::path, std::string> base_dir(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::unexpected(std::string("HOME is not set to an absolute path"));
  return std::filesystem::path(home) / fallback_below_home;
}

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::expected<std::filesystem::path, std::string> xdg_app_data_dir() {
  auto base = xdg_data_home();
  if (!base) return base;
  return *base / APP_ID;
}

std::expected<std::filesystem::path, std::string> xdg_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot resolve /proc/self/exe: " + ec.message());
  return path;
}

}  // namespace orbanel
