// The address the server listens on, and when plain HTTP may be served there.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel::server {

struct ListenAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};
// "HOST:PORT", "[IPv6]:PORT". The error says what is wrong.
[[nodiscard]] Result<ListenAddress> parse_listen_address(std::string_view text);
// Plain HTTP would carry device tokens in clear; it is allowed on the machine's own loopback,
// or anywhere when the operator says so explicitly (behind a TLS-terminating proxy).
[[nodiscard]] Result<void> check_listen_policy(const ListenAddress& address, bool tls, bool insecure_listen);

}  // namespace orbanel::server
