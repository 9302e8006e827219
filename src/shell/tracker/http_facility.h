// The page's own requests to the agency server (who holds the token, team summary): GET only,
// only to the configured server's origin, no cookies, no redirects, a bounded body. They go
// through the core's HTTP client, so the token meets the same header check as every other request.
// The device token never passes through the page: the facility adds the tracker's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel {

// The most of an answer's body handed to the page (a team summary of a small agency is a few
// kilobytes).
inline constexpr std::size_t PAGE_REPLY_BODY_LIMIT = std::size_t{4} << 20;

// The token probe: the server answers GET here with 2xx for a token it knows (and says whose).
inline constexpr const char* PROBE_PATH = "/api/sync";

struct PageHttpGet {
  std::string base_url;              // "https://host[:port][/prefix]", trailing "/"s allowed
  std::string path;                  // begins with "/api/"
  std::optional<std::string> token;  // sent as "Authorization: Bearer <token>"
};

// The full address to request, or the reason it is refused. The result always has the scheme,
// host and port of `base_url`; its path, percent-escapes decoded, has no "." or ".." segment.
[[nodiscard]] Result<std::string> page_request_url(const std::string& base_url, const std::string& path);

// The request the page's call stands for: `path` of the configured server, with the tracker's
// token when it holds a non-empty one. A `base_url` the page names must have the configured
// server's origin. The error is the reason the call is refused.
[[nodiscard]] Result<PageHttpGet> page_request(const std::optional<std::string>& base_url, const std::string& path,
                                               const std::optional<std::string>& configured_url,
                                               const std::optional<std::string>& stored_token);

// Sends the request (blocking; run it off the main thread) and answers {status, body}.
// Transport failures are errors; every HTTP status is an answer.
[[nodiscard]] Result<Json> page_http_get(const PageHttpGet& request);

}  // namespace orbanel
