// The agency server's HTTP side: the requests the tracker, its page and its updater send, with
// the token check, the budgets of requests per client address and per member, and one log line
// per request on standard error. The connections themselves are http_transport's.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/clock.h"
#include "core/records/records.h"
#include "http_answers.h"
#include "http_transport.h"
#include "store/server_store.h"

namespace orbanel::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port (see AgencyServer::port)
  std::optional<std::string> tls_cert;
  std::optional<std::string> tls_key;
  std::optional<std::filesystem::path> releases_dir;
  // A tracker's batch of 250 activities with long titles stays well under this.
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  // Per member: a burst of this many requests, refilled at this rate.
  double rate_burst = 120;
  double rate_per_second = 4;
  // Per client address, for every request that does not authenticate as a member (a wrong
  // token, none, or a request that needs none). Checked before the token is looked at.
  double address_burst = 60;
  double address_per_second = 5;
  // Deadlines, caps and workers of the connections (its max_body_bytes is the one above).
  TransportLimits limits;
  bool log_requests = true;
};

// A token bucket per key: `burst` requests at once, then `per_second`.
class RateLimiter {
 public:
  RateLimiter(double burst, double per_second) : burst_(burst), per_second_(per_second) {}
  [[nodiscard]] bool allow(const std::string& key, MonoInstant now);
  // Gives back what `allow` took (the request turned out to be a member's).
  void refund(const std::string& key);

 private:
  struct Bucket {
    double tokens;
    MonoInstant at;
  };
  double burst_;
  double per_second_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  MonoInstant last_prune_{};
};

struct ListenAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};
// "HOST:PORT", "[IPv6]:PORT". The error says what is wrong.
[[nodiscard]] Result<ListenAddress> parse_listen_address(std::string_view text);
// Plain HTTP would carry device tokens in clear; it is allowed on the machine's own loopback,
// or anywhere when the operator says so explicitly (behind a TLS-terminating proxy).
[[nodiscard]] Result<void> check_listen_policy(const ListenAddress& address, bool tls, bool insecure_listen);

class AgencyServer {
 public:
  // Binds the address and starts answering on threads of its own.
  [[nodiscard]] static Result<std::unique_ptr<AgencyServer>> start(ServerStore& store, ServerOptions options);
  ~AgencyServer();
  AgencyServer(const AgencyServer&) = delete;
  AgencyServer& operator=(const AgencyServer&) = delete;

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:PORT" or "https://..."
  [[nodiscard]] std::string base_url() const;
  // Stops answering; returns once the serving thread has ended.
  void stop();

  struct Impl;

 private:
  explicit AgencyServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbanel::server
