// Reading a request's JSON body by its keys, all fields in one call: their values, or the
// refusal of the first one that is wrong (a short text of the server's own, for a 400).
//
//   auto fields = read_fields(body, field::text{"name"}, field::texts{"keywords"});
//   if (!fields) return refusal(400, fields.error());
//   auto& [name, keywords] = *fields;
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel::server {

// The body as a JSON object, or "the body must be a JSON object".
[[nodiscard]] Result<Json> object_body(const std::string& body);

// The kinds of field, each by its key. `read` answers the value, or an empty one after setting
// `refused` (when nothing before it was refused).
namespace field {

struct text {
  using type = std::string;
  std::string_view key;
  [[nodiscard]] type read(const Json& object, std::string& refused) const;
};

// An array of strings; a missing key is an empty array.
struct texts {
  using type = std::vector<std::string>;
  std::string_view key;
  [[nodiscard]] type read(const Json& object, std::string& refused) const;
};

}  // namespace field

template <class... Fields>
[[nodiscard]] Result<std::tuple<typename Fields::type...>> read_fields(const Json& object, const Fields&... fields) {
  std::string refused;
  // A braced list runs left to right, so the refusal kept is the first field's.
  std::tuple<typename Fields::type...> values{fields.read(object, refused)...};
  if (!refused.empty()) return std::unexpected(std::move(refused));
  return values;
}

template <class... Fields>
[[nodiscard]] Result<std::tuple<typename Fields::type...>> read_fields(const std::string& body,
                                                                       const Fields&... fields) {
  auto object = object_body(body);
  if (!object) return std::unexpected(object.error());
  return read_fields(*object, fields...);
}

}  // namespace orbanel::server
