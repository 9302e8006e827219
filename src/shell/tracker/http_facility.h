// The page's own two requests to the agency server (token probe, team summary): GET only, only
// to the origin of the base URL the page names, no cookies, no redirects. They go through the
// core's HTTP client, so the token meets the same header check as every other request.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/records/records.h"

namespace orbanel {

struct PageHttpGet {
  std::string base_url;              // "https://host[:port][/prefix]", trailing "/"s allowed
  std::string path;                  // begins with "/api/"
  std::optional<std::string> token;  // sent as "Authorization: Bearer <token>"
};

// The full address to request, or the reason it is refused. The result always has the scheme,
// host and port of `base_url`.
[[nodiscard]] std::expected<std::string, std::string> page_request_url(const std::string& base_url,
                                                                       const std::string& path);

// Sends the request (blocking; run it off the main thread) and answers {status, body}.
// Transport failures are errors; every HTTP status is an answer.
[[nodiscard]] std::expected<Json, std::string> page_http_get(const PageHttpGet& request);

}  // namespace orbanel
