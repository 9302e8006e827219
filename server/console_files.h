// The console page's files, packed into the program at build time (the Vite build in
// ui/dist-console, or a small stand-in page when that was not built), served at "/".
#pragma once

#include <optional>
#include <string>

#include "http/transport.h"

namespace orbanel::server {

// The answer to a GET of `path` outside "/api/" and "/console/api/": the page's index for "/" and
// every path without a dot in its last segment (the page's own routes, "/sign-in"), the packed
// file for any other path, or none when no such file is packed. Every answer carries the
// page's Content-Security-Policy; the hashed assets are cached for good, the index never.
[[nodiscard]] std::optional<HttpResponse> console_file(const std::string& path);

}  // namespace orbanel::server
