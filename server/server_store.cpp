/*
 * Brings texts into the one form both stores keep, and checks member names. stored_forms applies
 * stored_text to every text of a batch.
 */
#include "server_store.h"

#include "core/base/utf8.h"

namespace orbanel::server {

std::string stored_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Bad bytes become U+FFFD first; NUL is valid UTF-8, so it survives that step and is replaced
  // here.
  for (char c : valid_utf8(text) ? std::string(text) : lossy_utf8(text)) {
    if (c == '\0') {
      out += REPLACEMENT_CHARACTER;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<Activity> stored_forms(const std::vector<Activity>& batch) {
  std::vector<Activity> out = batch;
  for (Activity& a : out) {
    for (std::string* text : {&a.id, &a.app_name, &a.window_title}) *text = stored_text(*text);
    for (std::optional<std::string>* text : {&a.url, &a.client_id, &a.project_id, &a.category, &a.custom_label}) {
      // An absent optional text stays absent rather than becoming an empty string.
      if (*text) **text = stored_text(**text);
    }
  }
  return out;
}

Result<void> check_member_name(const std::string& name) {
  if (name.empty()) return std::unexpected(std::string("the name is empty"));
  if (name.size() > 100) return std::unexpected(std::string("the name is longer than 100 bytes"));
  for (unsigned char c : name) {
    // The check is per byte, so only ASCII controls and DEL are refused; it runs before the UTF-8
    // check.
    if (c < 0x20 || c == 0x7f) return std::unexpected(std::string("the name has control characters"));
  }
  if (!valid_utf8(name)) return std::unexpected(std::string("the name is not valid UTF-8"));
  return {};
}

}  // namespace orbanel::server
