// The agency server's connections: an event-driven HTTP/1.1 server (Boost.Beast on Asio, kept
// inside http/transport.cpp) made for the open internet. Idle and slow connections cost a socket,
// never a thread; every connection has deadlines for its TLS handshake, its header and its body
// whatever the client trickles; connections are capped per client address and in total, and the
// header's field count and bytes are capped (431). Requests are answered one per connection, on
// two lanes of workers, so that reads never queue behind uploads.
//
// What a request means is not this module's business: the caller hands it `HttpHandlers`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace orbanel::server {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string remote;  // the client's address, without port
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the first field of that name (any case), or an empty text.
  [[nodiscard]] std::string header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type and Content-Length
  // A file sent in pieces instead of `body`, never held in memory whole.
  std::optional<std::filesystem::path> file;
  // A body made as it is sent (chunked), instead of `body`: each call answers the next piece,
  // an empty one at the end. Called on the connection's thread, so it must not block.
  std::function<std::string()> next_piece;
  // What the request's log line adds to method, path and status.
  std::string log_member;
  std::string log_reason;
};

// The workers that answer a request. Uploads wait on their own lane; the team summary, the token
// probe and the assistant are answered on the other one meanwhile.
enum class Lane { read, upload };

// What is decided once the header is in: an answer, or `with_body` to run when the body is.
struct Admission {
  std::optional<HttpResponse> answer;
  std::function<HttpResponse(std::string body)> with_body;
};

struct HttpHandlers {
  // On the connection's thread, which serves many connections: these two must not block.
  std::function<Lane(const HttpRequest&)> lane;
  // An answer given before any worker sees the request (a budget spent), or none.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> screen;
  // On a worker of the request's lane.
  std::function<Admission(const HttpRequest&)> admit;
  // The form of the refusals the connection layer makes itself (400, 413, 431, 500, 503).
  std::function<HttpResponse(int status, const std::string& reason)> refusal;
  // Once per answered request, before the answer is written.
  std::function<void(const HttpRequest&, const HttpResponse&)> log;
};

struct TransportLimits {
  std::chrono::milliseconds handshake_timeout{5000};  // TLS handshake
  std::chrono::milliseconds header_timeout{5000};     // from the connection (or handshake) to the header's end
  // The body: this floor plus one second for every `body_bytes_per_second` it declares.
  std::chrono::milliseconds body_timeout_floor{10'000};
  std::size_t body_bytes_per_second = 32 * 1024;
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  std::uint32_t max_header_bytes = 16 * 1024;  // request line and every field
  std::size_t max_header_fields = 64;
  std::size_t max_connections = 4096;  // lowered to what the process's file limit allows
  std::size_t max_connections_per_address = 32;
  // Requests past this wait for a worker of their lane, each lane apart; more are refused (503).
  std::size_t max_queued_per_lane = 1024;
  int read_workers = 8;
  int upload_workers = 8;
  int io_threads = 2;
};

struct TransportOptions {
  std::string host = "127.0.0.1";
  int port = 0;                         // 0: any free port
  std::optional<std::string> tls_cert;  // PEM files, both or neither
  std::optional<std::string> tls_key;
  TransportLimits limits;
};

class HttpTransport {
 public:
  // Binds the address and starts answering on threads of its own.
  [[nodiscard]] static Result<std::unique_ptr<HttpTransport>> start(TransportOptions options, HttpHandlers handlers);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  [[nodiscard]] int port() const;
  [[nodiscard]] bool tls() const;
  // Stops accepting and drops open connections; requests already with a worker run to their end.
  void stop();

  struct Impl;

 private:
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbanel::server
