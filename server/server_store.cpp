#include "server_store.h"

#include "core/base/utf8.h"

namespace orbanel::server {

Result<void> check_member_name(const std::string& name) {
  if (name.empty()) return std::unexpected(std::string("the name is empty"));
  if (name.size() > 100) return std::unexpected(std::string("the name is longer than 100 bytes"));
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return std::unexpected(std::string("the name has control characters"));
  }
  if (!valid_utf8(name)) return std::unexpected(std::string("the name is not valid UTF-8"));
  return {};
}

}  // namespace orbanel::server
