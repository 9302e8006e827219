#include "shell/tracker/http_facility.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>


namespace orbanel {
namespace {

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
  std::string trimmed = base_url;
  if (trimmed.ends_with('/')) trimmed.pop_back();
  std::string full = trimmed + path;
  auto target = origin_of(full, false);
  if (!target) return std::unexpected(target.error());
  if (!(*target == *base)) return std::unexpected("http_get: the request would leave the server's origin");
  return full;
}

std::expected<Json, std::string> page_http_get(const PageHttpGet& request) {
  auto url = page_request_url(request.base_url, request.path);
  if (!url) return std::unexpected(url.error());
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return std::unexpected("http_get: cannot create an HTTP client");
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  struct curl_slist* headers = nullptr;
  std::string auth;
  if (request.token) {
    auth = "Authorization: Bearer " + *request.token;
    headers = curl_slist_append(headers, auth.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  auto write = +[](char* data, size_t size, size_t count, void* out) -> size_t {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  };
  curl_easy_setopt(h.get(), CURLOPT_URL, url->c_str());
  curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, header_list.get());
  // A redirect could lead anywhere; the page only ever talks to the origin it named.
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) {
    return std::unexpected(std::string("http_get: ") + (error[0] ? error : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  return Json{{"status", status}, {"body", body}};
}

}  // namespace orbanel
