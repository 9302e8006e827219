// Where the server may listen, and where plain HTTP is allowed.
#include "http/listen_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orbanel::server {
namespace {

using ::testing::StartsWith;

// Each row is parsed and then, only if parsing succeeds, checked against the policy. "ok" marks a
// row that passes both, and an error only needs to start with the expected text.
TEST(ListenAddress, PlainHttpOnlyOnLoopbackUnlessAskedFor) {
  struct Row {
    const char* name;
    const char* text;
    bool tls;
    bool insecure;
    std::string outcome;  // "ok", or the start of the error
  };
  // Port 0 is accepted as in range, while 70000 is past 65535. The whole of 127/8, localhost and
  // [::1] count as loopback for plain HTTP. TLS or the insecure flag lifts the refusal on any
  // address.
  const Row rows[] = {
      {"loopback", "127.0.0.1:8080", false, false, "ok"},
      {"all of 127/8", "127.3.2.1:0", false, false, "ok"},
      {"localhost", "localhost:8080", false, false, "ok"},
      {"IPv6 loopback", "[::1]:8080", false, false, "ok"},
      {"every address, plain", "0.0.0.0:8080", false, false, "refusing plain HTTP on 0.0.0.0"},
      {"a LAN address, plain", "192.168.1.5:80", false, false, "refusing plain HTTP on 192.168.1.5"},
      {"every IPv6 address, plain", "[::]:80", false, false, "refusing plain HTTP on ::"},
      {"every address with TLS", "0.0.0.0:443", true, false, "ok"},
      {"every address, insecure by choice", "0.0.0.0:8080", false, true, "ok"},
      {"no port", "127.0.0.1", false, false, "expected HOST:PORT"},
      {"a port out of range", "127.0.0.1:70000", false, false, "the port must be a number from 0 to 65535"},
      {"a bare IPv6 address", "::1:80", false, false, "write an IPv6 address as [ADDRESS]:PORT"},
      {"no host", ":80", false, false, "the host is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto address = parse_listen_address(row.text);
    // The outcome stays "ok" only when parsing and the policy both succeed; otherwise the first
    // failure's text replaces it.
    std::string outcome = "ok";
    if (!address) {
      outcome = address.error();
    } else if (auto r = check_listen_policy(*address, row.tls, row.insecure); !r) {
      outcome = r.error();
    }
    EXPECT_THAT(outcome, StartsWith(row.outcome));
  }
}

}  // namespace
}  // namespace orbanel::server
