// The page's own two requests to the agency server (token probe, team summary): GET only, only
// to the origin of the base URL the page names, no cookies, no redirects, a bounded body. They go
// through the core's HTTP client, so the token meets the same header check as every other request.
// The device token never passes through the page for the team summary: the facility adds the
// stored one itself, and only when the address is the configured server's.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "core/records/records.h"

namespace orbanel {

// The most of an answer's body handed to the page (a team summary of a small agency is a few
// kilobytes).
inline constexpr std::size_t PAGE_REPLY_BODY_LIMIT = std::size_t{4} << 20;

// The one request the page may send a token of its own with: the connection screen's probe of
// an address it is trying, before that address is configured.
inline constexpr const char* PROBE_PATH = "/api/sync";

struct PageHttpGet {
  std::string base_url;              // "https://host[:port][/prefix]", trailing "/"s allowed
  std::string path;                  // begins with "/api/"
  std::optional<std::string> token;  // sent as "Authorization: Bearer <token>"
};

// The full address to request, or the reason it is refused. The result always has the scheme,
// host and port of `base_url`; its path, percent-escapes decoded, has no "." or ".." segment.
[[nodiscard]] std::expected<std::string, std::string> page_request_url(const std::string& base_url,
                                                                       const std::string& path);

// The request the page's call stands for, with the token it may carry: the page's own only for
// the probe (GET PROBE_PATH); otherwise `stored_token`, and only when `base_url` has the origin
// of `configured_url`. The error is the reason the call is refused.
[[nodiscard]] std::expected<PageHttpGet, std::string> page_request(const std::string& base_url, const std::string& path,
                                                                   const std::optional<std::string>& page_token,
                                                                   const std::optional<std::string>& configured_url,
                                                                   const std::optional<std::string>& stored_token);

// Sends the request (blocking; run it off the main thread) and answers {status, body}.
// Transport failures are errors; every HTTP status is an answer.
[[nodiscard]] std::expected<Json, std::string> page_http_get(const PageHttpGet& request);

}  // namespace orbanel
