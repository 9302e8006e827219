/*
 * Builds, writes, reads back and removes the login autostart desktop entry. autostart_entry and
 * autostart_registered both go through exec_line, which quotes the program path with
 * desktop_exec_argument, so an entry that register_autostart wrote reads back as registered for
 * the same path. Every file operation first resolves the entry's place with autostart_file and
 * passes on its error.
 */
#include "platform/linux/autostart.h"

#include <fstream>
#include <system_error>

#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "platform/linux/xdg_paths.h"

namespace orbanel {
namespace {

// Any of these characters forces the argument into double quotes.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

std::string exec_line(const std::filesystem::path& program) {
  return "Exec=" + desktop_exec_argument(program.string()) + " --hidden";
}

// A trailing '\r' is also dropped, so lines with "\r\n" ends compare like the others.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  // Step 1: the Exec quoting rules (field codes doubled; quotes around reserved characters,
  // and inside them a backslash before ", `, $ and \).
  const bool quote = arg.empty() || arg.find_first_of(RESERVED) != std::string_view::npos;
  std::string quoted;
  if (quote) quoted.push_back('"');
  // Example: "50%" stays unquoted as "50%%". After step 1, "a b\c" becomes "a b\\c" inside quotes,
  // and step 2 doubles each of those backslashes again, leaving four.
  for (char c : arg) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
    quoted.push_back(c);
  }
  if (quote) quoted.push_back('"');
  // Step 2: the string-value escapes, which a reader undoes before it applies the quoting.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostart_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(APP_NAME) + "\n" + exec_line(program) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::filesystem::path> autostart_file() {
  auto config = xdg_config_dir();
  if (!config) return std::unexpected(config.error());
  return *config / "autostart" / (std::string(APP_ID) + ".desktop");
}

Result<bool> autostart_registered(const std::filesystem::path& program) {
  auto file = autostart_file();
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) {
    if (ec) return std::unexpected("autostart: cannot look at " + file->string() + ": " + ec.message());
    return false;
  }
  std::ifstream in(*file);
  if (!in) return std::unexpected("autostart: cannot read " + file->string());
  const std::string want = exec_line(program);
  bool in_main_group = false, exec_ok = false, hidden = false;
  for (std::string raw; std::getline(in, raw);) {
    std::string_view line = trim(raw);
    if (line.starts_with('[')) {
      // Keys count only inside [Desktop Entry]; any other group header turns that off until the
      // main group appears again.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    // A later Exec key overrides an earlier one, and after trimming the value must equal this
    // program's Exec line exactly.
    if (key == "Exec") exec_ok = "Exec=" + std::string(value) == want;
    // Hidden=true is how a desktop marks an autostart entry as removed by the user.
    if (key == "Hidden") hidden = value == "true";
  }
  return exec_ok && !hidden;
}

Result<void> register_autostart(const std::filesystem::path& program) {
  auto file = autostart_file();
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected("autostart: cannot create " + file->parent_path().string() + ": " + ec.message());
  // The entry goes to a ".part" file that is renamed over the target, so a failed write leaves any
  // old entry untouched; the part file is removed on each failure.
  auto part = *file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << autostart_entry(program);
    out.flush();
    if (!out) {
      std::filesystem::remove(part, ec);
      return std::unexpected("autostart: cannot write " + part.string());
    }
  }
  std::filesystem::rename(part, *file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return std::unexpected("autostart: cannot write " + file->string() + ": " + ec.message());
  }
  return {};
}

Result<void> unregister_autostart_entry() {
  auto file = autostart_file();
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  // A missing file is reported by remove's return value, not through ec, so an absent entry counts
  // as success.
  std::filesystem::remove(*file, ec);
  if (ec) return std::unexpected("cannot remove " + file->string() + ": " + ec.message());
  return {};
}

}  // namespace orbanel
