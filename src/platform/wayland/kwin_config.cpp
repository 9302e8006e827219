#include "platform/wayland/kwin_config.h"

#include <vector>

namespace orbanel {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

std::string with_ini_value(std::string_view text, std::string_view group, std::string_view key,
                           std::string_view value) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // append, not "x" + std::string: GCC 12 at -O3 warns falsely about the latter (-Wrestrict).
  const std::string header = std::string("[").append(group).append("]");
  const std::string entry = std::string(key) + "=" + std::string(value);
  std::string out;
  bool in_group = false, done = false;
  // The entry goes after the group's last non-empty line, not after its trailing blank lines.
  std::size_t insert_at = std::string::npos;
  for (std::string_view raw : lines) {
    const std::string_view line = trim(raw);
    if (line.starts_with('[')) {
      if (in_group && !done) {
        out.insert(insert_at, entry + "\n");
        done = true;
      }
      in_group = line == header;
      out.append(raw).push_back('\n');
      insert_at = out.size();
      continue;
    }
    if (in_group && !done) {
      const auto eq = line.find('=');
      if (eq != std::string_view::npos && trim(line.substr(0, eq)) == key) {
        out.append(entry).push_back('\n');
        done = true;
        continue;
      }
    }
    out.append(raw).push_back('\n');
    if (!line.empty()) insert_at = out.size();
  }
  if (in_group && !done) {
    out.insert(insert_at, entry + "\n");
    done = true;
  }
  if (!done) {
    if (!out.empty() && !out.ends_with("\n\n")) out.push_back('\n');
    out += header + "\n" + entry + "\n";
  }
  return out;
}

}  // namespace orbanel
