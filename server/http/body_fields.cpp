/*
 * Parses a body into a JSON object and reads string and string-array fields from it. Each `read`
 * sets `refused` only while it is still empty, so the first error is the one kept.
 */
#include "http/body_fields.h"

#include "core/base/json_read.h"

namespace orbanel::server {

Result<Json> object_body(const std::string& body) {
  auto j = parse_json(body);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(std::string("the body must be a JSON object"));
  return j;
}

namespace field {

std::string text::read(const Json& object, std::string& refused) const {
  const auto it = object.find(std::string(key));
  // A missing key and a value that is not a string are both refused.
  if (it != object.end() && it->is_string()) return it->get<std::string>();
  if (refused.empty()) refused = "`" + std::string(key) + "` must be a string";
  return {};
}

std::vector<std::string> texts::read(const Json& object, std::string& refused) const {
  const auto it = object.find(std::string(key));
  if (it == object.end()) return {};
  std::vector<std::string> out;
  if (it->is_array()) {
    for (const Json& item : *it) {
      // The loop stops at the first item that is not a string, so the sizes differ exactly when
      // such an item exists. A value that is not an array falls through to the refusal.
      if (!item.is_string()) break;
      out.push_back(item.get<std::string>());
    }
    if (out.size() == it->size()) return out;
  }
  if (refused.empty()) refused = "`" + std::string(key) + "` must be an array of strings";
  return {};
}

}  // namespace field
}  // namespace orbanel::server
