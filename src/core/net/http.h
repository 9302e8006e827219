// The HTTP client used by sync, the task board, the assistant and the page's own requests:
// libcurl, one easy handle per request. The Authorization header is never written to any log or
// debug output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace orbanel {

// The most of an answer's body the program reads unless a request says otherwise. Every body is
// held in memory, so a server that sends without end must not be able to fill it.
inline constexpr std::size_t DEFAULT_BODY_LIMIT = std::size_t{1} << 20;  // 1 MiB

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds total_timeout{0};  // 0: no total limit
  // Abort a transfer that moves fewer than 1 byte/s for this long (0: never).
  std::chrono::seconds low_speed_time{0};
  // Off: a redirect is the answer itself, for callers that must stay on the address they named.
  bool follow_redirects = true;
  // Set: the body goes here piece by piece instead of into HttpResponse::body, so a large file
  // is never held in memory. It gets the status, the announced length (-1 when unknown) and the
  // piece; returning false ends the transfer with the error "stopped by the receiver".
  std::function<bool(long status, std::int64_t total, std::string_view piece)> on_body;
  // The longest body read into HttpResponse::body (a body passed to `on_body` is the receiver's
  // to bound). A longer one ends the transfer: with a success status the request
  // fails ("the answer is larger than N bytes"); with any other status the answer comes back
  // with the first `max_body_bytes` of its body, which is all an error text needs.
  std::size_t max_body_bytes = DEFAULT_BODY_LIMIT;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the reason phrase of the status ("Not Found"), never empty for known codes
  std::string content_type;
  std::string body;  // the body as received
  // The body as UTF-8 text, decoded from the charset of Content-Type (ISO-8859-1 and others),
  // for error messages shown to people.
  std::string text() const;
};

// Whether the HTTP client can be set up at all (the library's one-time initialisation); the
// error is the description of why not. http_request reports the same failure.
[[nodiscard]] Result<void> http_client_ready();

// Transport failures (refused, timed out, TLS, ...) come back as the error text of the client;
// any HTTP status, 4xx and 5xx included, is a response.
[[nodiscard]] Result<HttpResponse> http_request(const HttpRequest& request);

// The standard reason phrase of a status code ("" when unknown).
[[nodiscard]] std::string reason_phrase(long status);

// The status as error texts show it: "404 Not Found", or just "599" when the code has no phrase.
[[nodiscard]] std::string status_text(const HttpResponse& response);

// `base` without its trailing "/"s, then `path` ("https://host/x/" + "/api/sync").
[[nodiscard]] std::string join_url(std::string_view base, std::string_view path);

}  // namespace orbanel
