#include "platform/linux/menu_entry.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/autostart.h"
#include "platform/linux/xdg_paths.h"

namespace orbanel {
namespace fs = std::filesystem;
namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string key_of(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  return std::string(key);
}

}  // namespace

std::string menu_entry(std::string_view packaged, const fs::path& program, const fs::path& icon) {
  const std::string exec = "Exec=" + desktop_exec_argument(program.string());
  // Icon is a plain string value, not a command line: only the string escapes apply.
  std::string icon_line = "Icon=";
  for (char c : icon.string()) icon_line += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::string out;
  bool in_main = false, wrote_exec = false, wrote_icon = false;
  auto close_main = [&] {
    if (!in_main) return;
    if (!wrote_exec) out += exec + "\n";
    if (!wrote_icon) out += icon_line + "\n";
    wrote_exec = wrote_icon = true;
  };
  std::istringstream lines{std::string(packaged)};
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) {
      close_main();
      in_main = line == "[Desktop Entry]";
    } else if (in_main) {
      const std::string key = key_of(line);
      if (key == "Exec") {
        if (!wrote_exec) out += exec + "\n";
        wrote_exec = true;
        continue;
      }
      if (key == "Icon") {
        if (!wrote_icon) out += icon_line + "\n";
        wrote_icon = true;
        continue;
      }
    }
    out += line + "\n";
  }
  close_main();
  return out;
}

Result<fs::path> menu_entry_file() {
  auto data = xdg_data_home();
  if (!data) return std::unexpected(data.error());
  return *data / "applications" / (std::string(APP_ID) + ".desktop");
}

Result<bool> register_menu_entry(const fs::path& root, const fs::path& program) {
  const fs::path packaged = root / "share" / "applications" / (std::string(APP_ID) + ".desktop");
  std::error_code ec;
  if (!fs::is_regular_file(packaged, ec)) return std::unexpected("menu entry: the install has no " + packaged.string());
  const fs::path icon = root / "share" / "icons" / "hicolor" / "256x256" / "apps" / (std::string(APP_ID) + ".png");
  const std::string entry = menu_entry(read_text(packaged), program, icon);
  auto file = menu_entry_file();
  if (!file) return std::unexpected(file.error());
  if (fs::is_regular_file(*file, ec) && read_text(*file) == entry) return false;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected("menu entry: cannot create " + file->parent_path().string() + ": " + ec.message());
  auto written = write_file_atomically(*file, entry);
  if (!written) return std::unexpected("menu entry: " + written.error());
  return true;
}

}  // namespace orbanel
