#include "shell/tracker/http_facility.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/net/http.h"

namespace orbanel {
namespace {

constexpr std::chrono::milliseconds kPageRequestTimeLimit{20'000};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

std::expected<Origin, std::string> origin_of(const std::string& address, bool is_base) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("http_get: not a valid URL: " + address);
  }
  Origin o{part(url.get(), CURLUPART_SCHEME), part(url.get(), CURLUPART_HOST),
           part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  std::ranges::transform(o.scheme, o.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (o.scheme != "http" && o.scheme != "https") return std::unexpected("http_get: the server URL must be http or https");
  if (o.host.empty()) return std::unexpected("http_get: the server URL has no host");
  if (!part(url.get(), CURLUPART_USER).empty() || !part(url.get(), CURLUPART_PASSWORD).empty()) {
    return std::unexpected("http_get: the server URL must not carry a user name or password");
  }
  if (is_base && (!part(url.get(), CURLUPART_QUERY).empty() || !part(url.get(), CURLUPART_FRAGMENT).empty())) {
    return std::unexpected("http_get: the server URL must not carry a query or fragment");
  }
  return o;
}

}  // namespace

std::expected<std::string, std::string> page_request_url(const std::string& base_url, const std::string& path) {
  if (!path.starts_with("/api/")) return std::unexpected("http_get: the path must begin with /api/");
  // Anything that could move the request elsewhere or smuggle a second line is refused outright.
  for (unsigned char c : path) {
    if (c <= 0x20 || c == 0x7f || c == '\\' || c == '@' || c == '#') {
      return std::unexpected("http_get: the path has characters that are not allowed");
    }
  }
  if (path.find("..") != std::string::npos || path.find("//") != std::string::npos) {
    return std::unexpected("http_get: the path has characters that are not allowed");
  }
  for (unsigned char c : base_url) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return std::unexpected("http_get: not a valid URL: " + base_url);
  }
  auto base = origin_of(base_url, true);
  if (!base) return std::unexpected(base.error());
  std::string full = join_url(base_url, path);
  auto target = origin_of(full, false);
  if (!target) return std::unexpected(target.error());
  if (!(*target == *base)) return std::unexpected("http_get: the request would leave the server's origin");
  return full;
}

std::expected<Json, std::string> page_http_get(const PageHttpGet& request) {
  auto url = page_request_url(request.base_url, request.path);
  if (!url) return std::unexpected(url.error());
  HttpRequest get;
  get.url = std::move(*url);
  if (request.token) get.headers = {{"Authorization", "Bearer " + *request.token}};
  get.total_timeout = kPageRequestTimeLimit;
  // A redirect could lead anywhere; the page only ever talks to the origin it named.
  get.follow_redirects = false;
  auto response = http_request(get);
  if (!response) return std::unexpected("http_get: " + response.error());
  return Json{{"status", response->status}, {"body", std::move(response->body)}};
}

}  // namespace orbanel
