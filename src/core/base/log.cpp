#include "core/base/log.h"

#include <cstdio>
#include <string>

namespace orbanel {

void log_line(std::string_view area, std::string_view text) {
  std::string line;
  line.reserve(area.size() + text.size() + 4);
  if (!area.empty()) {
    line += '[';
    line += area;
    line += "] ";
  }
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orbanel
