#include "shell/common/links.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/base/result.h"

namespace orbanel {

bool link_may_open(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://", "mailto:", "tel:"};
  if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  for (auto prefix : kPrefixes) {
    if (url.size() <= prefix.size()) continue;
    bool same = std::ranges::equal(url.substr(0, prefix.size()), prefix,
                                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    if (!same) continue;
    // A web address needs a host: "http:///x" and "https://" alone open nothing.
    if (prefix.starts_with("http") && url[prefix.size()] == '/') return false;
    return true;
  }
  return false;
}

Result<void> open_link(const std::string& url) {
  if (!link_may_open(url)) return std::unexpected("open_link: only http, https, mailto and tel addresses open");
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = std::string("open_link: ") + (error ? error->message : "no handler");
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace orbanel
