// The agency server: the route table (routes.h) on the connections of http/transport, with the
// budgets of requests per client address and per member, and one log line per request on
// standard error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/result.h"
#include "http/transport.h"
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
