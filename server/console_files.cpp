/*
 * Serves the console page's files from a GResource compiled into the program. console_file maps a
 * request path to a resource name and sends route-like paths to the index. packed then looks that
 * name up under the app's resource path, registering the resource on first use, and
 * content_type_of picks the type from the name's ending.
 */
#include "console_files.h"

#include <gio/gio.h>

#include <mutex>
#include <string_view>

#include "core/config/app_identity.h"

extern "C" void orbanel_console_register_resource(void);
extern "C" GResource* orbanel_console_get_resource(void);

namespace orbanel::server {
namespace {

constexpr std::string_view INDEX = "index.html";

// The first matching ending wins; any other name is sent as application/octet-stream.
const char* content_type_of(std::string_view name) {
  struct Known {
    std::string_view ending;
    const char* type;
  };
  static constexpr Known KNOWN[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  for (const Known& k : KNOWN) {
    if (name.ends_with(k.ending)) return k.type;
  }
  return "application/octet-stream";
}

// The packed file's bytes, or none.
std::optional<std::string> packed(std::string_view name) {
  static std::once_flag registered;
  // call_once registers the resource a single time, even when requests arrive on several threads.
  std::call_once(registered, [] { orbanel_console_register_resource(); });
  const std::string path = std::string(APP_RESOURCE_PATH) + "/console/" + std::string(name);
  GBytes* bytes = g_resource_lookup_data(orbanel_console_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                         nullptr);
  if (!bytes) return std::nullopt;
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
  // The bytes are copied into the string before the GBytes reference is released.
  std::string out(data, length);
  g_bytes_unref(bytes);
  return out;
}

}  // namespace

std::optional<HttpResponse> console_file(const std::string& path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string_view name = std::string_view(path).substr(1);
  // The segment after the final '/', or the whole name: "/assets/app.js" gives "app.js", a file;
  // "/sign-in" gives "sign-in", a route.
  const auto last = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  const bool route = last.find('.') == std::string_view::npos;
  // No segment may climb out of the page's folder, nor be hidden.
  if (!route && (name.find("/.") != std::string_view::npos || name.starts_with('.') ||
                 name.find("//") != std::string_view::npos)) {
    return std::nullopt;
  }
  // A route is replaced by the index name, so its path is never looked up as a file.
  if (route) name = INDEX;
  auto bytes = packed(name);
  if (!bytes) return std::nullopt;
  HttpResponse res;
  // The type follows the looked-up name, so routes are served as HTML.
  res.content_type = content_type_of(name);
  res.body = std::move(*bytes);
  res.headers.emplace_back("Content-Security-Policy", "default-src 'self'");
  // Vite names every built asset by its content's hash: a new build is a new name.
  res.headers.emplace_back("Cache-Control",
                           name.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache");
  return res;
}

}  // namespace orbanel::server
