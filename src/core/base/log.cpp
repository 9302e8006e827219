#include "core/base/log.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/utf8.h"

namespace orbanel {

std::string excerpt(std::string_view text, std::size_t limit) {
  // Only the front is ever looked at, so a body of many megabytes costs no more than a short one.
  std::string out = lossy_utf8(text.substr(0, limit + 3), limit);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) c = ' ';
  }
  if (text.size() > limit) out += "\u2026 (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

void log_line(std::string_view area, std::string_view text) {
  std::string line;
  line.reserve(area.size() + std::min(text.size(), LOG_LINE_BYTES) + 40);
  if (!area.empty()) {
    line += '[';
    line += area;
    line += "] ";
  }
  line += excerpt(text, LOG_LINE_BYTES);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orbanel
