/*
 * Splits a listen address into host and port, and decides whether plain HTTP may be served there.
 * A bracketed host is taken as IPv6. Otherwise the last colon separates the port, and a host that
 * still holds a colon is refused.
 */
#include "http/listen_address.h"

#include <charconv>
#include <cstdio>

namespace orbanel::server {
namespace {

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  std::string host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    // The "]" must be followed by ":", so "[::1]:8080" is accepted while "[::1]" and "[::1]8080"
    // are refused.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::unexpected(std::string("expected [ADDRESS]:PORT"));
    }
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string("expected HOST:PORT"));
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string::npos)
      return std::unexpected(std::string("write an IPv6 address as [ADDRESS]:PORT"));
  }
  if (host.empty()) return std::unexpected(std::string("the host is missing"));
  int port = -1;
  // The whole port text must be digits, so "80x" and "" are refused. Port 0 is accepted.
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    return std::unexpected(std::string("the port must be a number from 0 to 65535"));
  }
  return ListenAddress{host, port};
}

Result<void> check_listen_policy(const ListenAddress& address, bool tls, bool insecure_listen) {
  if (tls || insecure_listen || is_loopback(address.host)) return {};
  return std::unexpected("refusing plain HTTP on " + address.host +
                         ": device tokens would cross the network in clear. Give --tls-cert and --tls-key, or "
                         "--insecure-listen when a TLS proxy in front of this server terminates the connections");
}

}  // namespace orbanel::server
