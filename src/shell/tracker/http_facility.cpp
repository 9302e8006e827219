/*
 * Turns a page's GET into a checked address on the configured server and sends it through the core
 * HTTP client. page_request checks what the page sent against the configured URL and the stored
 * token before any thread starts. page_http_get runs page_request_url again on the resulting
 * PageHttpGet, then sends the request without redirects, under a 20 s total limit and the body
 * cap. Origins are compared as scheme, host and port parsed by libcurl's URL API, so a joined path
 * that changes any of them is refused.
 */
#include "shell/tracker/http_facility.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "core/base/result.h"
#include "core/net/http.h"

namespace orbanel {
namespace {

// 20000 ms, the whole request's limit, 20 s.
constexpr std::chrono::milliseconds kPageRequestTimeLimit{20'000};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// The port is always filled in, so an implicit default and an explicit one compare equal.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// A missing part and a failed read both come back empty, so callers cannot tell them apart.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

// With is_base set, a query or fragment is refused too; the joined target may keep the path's
// query.
Result<Origin> origin_of(const std::string& address, bool is_base) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("http_get: not a valid URL: " + address);
  }
  Origin o{part(url.get(), CURLUPART_SCHEME), part(url.get(), CURLUPART_HOST),
           part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  // Only the scheme is lowercased here, so "HTTPS" passes the check below.
  std::ranges::transform(o.scheme, o.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (o.scheme != "http" && o.scheme != "https")
    return std::unexpected("http_get: the server URL must be http or https");
  if (o.host.empty()) return std::unexpected("http_get: the server URL has no host");
  if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty()) {
    return std::unexpected("http_get: the server URL must not carry a user name or password");
  }
  if (is_base && (!part(url.get(), CURLUPART_QUERY).empty() || !part(url.get(), CURLUPART_FRAGMENT).empty())) {
    return std::unexpected("http_get: the server URL must not carry a query or fragment");
  }
  return o;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its percent-escapes decoded once; nothing for a "%" that starts no escape.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A "%" needs two hex digits after it: "a%2" (size 3, i = 1, i + 2 = 3) is refused, as is
    // "%zz".
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, "A".
    out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
    i += 2;
  }
  return out;
}

// Anything that could move the request elsewhere or smuggle a second line, in `path` as it will
// be read: characters that are not allowed, empty segments, "." and "..".
bool path_safe(std::string_view path) {
  for (unsigned char c : path) {
    // Checked over the whole path, query included: control characters, space, DEL, backslash, "@"
    // and "#".
    if (c <= 0x20 || c == 0x7f || c == '\\' || c == '@' || c == '#') return false;
  }
  const auto query = path.find('?');
  // Only the part before the first "?" is split into segments; the query is not.
  std::string_view segments = path.substr(0, query);
  if (!segments.starts_with('/')) return false;
  segments.remove_prefix(1);
  for (;;) {
    const auto slash = segments.find('/');
    const std::string_view segment = segments.substr(0, slash);
    // A trailing "/" leaves an empty last segment, so "/api/" itself and "/api/x/" are refused, as
    // is "/api//x".
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    segments.remove_prefix(slash + 1);
  }
}

}  // namespace

Result<std::string> page_request_url(const std::string& base_url, const std::string& path) {
  if (!path.starts_with("/api/")) return std::unexpected("http_get: the path must begin with /api/");
  // The server reads the path with its escapes decoded ("%2e%2e" is ".."), and one that decodes
  // twice reads "%252e" as "." too: every form down to the last is checked.
  std::string decoded = path;
  // Each round checks, then decodes once, and stops when decoding changes nothing: "/api/%252e"
  // decodes to "/api/%2e", then to "/api/.", which the next check refuses.
  for (;;) {
    if (!path_safe(decoded)) return std::unexpected("http_get: the path has characters that are not allowed");
    auto once = percent_decoded(decoded);
    if (!once) return std::unexpected("http_get: the path has a malformed percent-escape");
    if (*once == decoded) break;
    decoded = std::move(*once);
  }
  for (unsigned char c : base_url) {
    // Refused before libcurl parses the base, so such characters never reach the joined address.
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::unexpected("http_get: not a valid URL: " + base_url);
  }
  auto base = origin_of(base_url, true);
  if (!base) return std::unexpected(base.error());
  // The joined address is parsed again and its origin compared, so a path that would change the
  // host or port is refused.
  std::string full = join_url(base_url, path);
  auto target = origin_of(full, false);
  if (!target) return std::unexpected(target.error());
  if (!(*target == *base)) return std::unexpected("http_get: the request would leave the server's origin");
  // The address keeps the path as given, escapes undecoded; only the check used the decoded forms.
  return full;
}

Result<PageHttpGet> page_request(const std::optional<std::string>& base_url, const std::string& path,
                                 const std::optional<std::string>& configured_url,
                                 const std::optional<std::string>& stored_token) {
  if (!configured_url || configured_url->empty())
    return std::unexpected(std::string("http_get: no server is configured"));
  // The path is checked against the configured server, not against the base the page named.
  auto url = page_request_url(*configured_url, path);
  if (!url) return std::unexpected(url.error());
  if (base_url) {
    auto named = origin_of(*base_url, true);
    if (!named) return std::unexpected(named.error());
    auto configured = origin_of(*configured_url, true);
    // A configured URL that fails to parse also refuses the call.
    if (!configured || !(*named == *configured)) {
      return std::unexpected(std::string("http_get: only the configured server may be asked"));
    }
  }
  PageHttpGet request{*configured_url, path, std::nullopt};
  // An empty stored token is treated as none, so no empty Bearer header is ever sent.
  if (stored_token && !stored_token->empty()) request.token = stored_token;
  return request;
}

Result<Json> page_http_get(const PageHttpGet& request) {
  // Checked again here, as a PageHttpGet could be built without page_request.
  auto url = page_request_url(request.base_url, request.path);
  if (!url) return std::unexpected(url.error());
  HttpRequest get;
  get.url = std::move(*url);
  if (request.token) get.headers = {{"Authorization", "Bearer " + *request.token}};
  get.total_timeout = kPageRequestTimeLimit;
  get.max_body_bytes = PAGE_REPLY_BODY_LIMIT;
  // A redirect could lead anywhere; the page only ever talks to the origin it named.
  get.follow_redirects = false;
  auto response = http_request(get);
  if (!response) return std::unexpected("http_get: " + response.error());
  // Every status is answered as is, with the body up to PAGE_REPLY_BODY_LIMIT.
  return Json{{"status", response->status}, {"body", std::move(response->body)}};
}

}  // namespace orbanel
