#include "platform/wayland/desktop_reporter.h"

#include "core/base/result.h"
#include "platform/linux/atomic_file.h"

namespace orbanel {

Result<void> write_add_on_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  return write_file_atomically(path, std::string(text));
}

}  // namespace orbanel
