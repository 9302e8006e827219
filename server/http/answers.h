// What every request handler of the server shares: reading a request's path and query, and the
// forms of its answers (JSON, refusals with a short reason of the server's own making).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "http/transport.h"

namespace orbanel::server {

[[nodiscard]] HttpResponse json_response(int status, const Json& body);
// A refusal with a short reason of our own making (never the client's text).
[[nodiscard]] HttpResponse refusal(int status, const std::string& reason);
// 500, and the store's error on the log (never to the client).
[[nodiscard]] HttpResponse store_failed(const std::string& error);
[[nodiscard]] inline Admission answer(HttpResponse res) { return Admission{std::move(res), {}}; }

// The target's path with its %XX escapes decoded, so that an escaped "/" is one like any other.
[[nodiscard]] std::string request_path(std::string_view target);
// The decoded value of a query parameter of the target ("+" is a space), or none.
[[nodiscard]] std::optional<std::string> query_value(std::string_view target, std::string_view key);
// The segments after `prefix` when there are exactly `count` of them, none empty.
[[nodiscard]] std::optional<std::vector<std::string>> segments_after(const std::string& path, std::string_view prefix,
                                                                     std::size_t count);

// Text from a client, fit for one log line: control bytes and quotes escaped, cut at `limit`.
[[nodiscard]] std::string log_quote(std::string_view text, std::size_t limit = 120);

}  // namespace orbanel::server
