// The only file that sees Boost.Beast and Asio: they cost a lot to compile, and nothing else
// needs them. Each connection is one coroutine on a strand of its own; it never blocks, so a few
// I/O threads carry thousands of idle or slow connections. The work a request means (store,
// figures, assistant) runs on the lanes' worker threads and hands its answer back to the strand.
#include "http/transport.h"

#include <sys/resource.h>

#include <atomic>
#include <limits>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/base/worker_pool.h"

namespace orbanel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string text(beast::string_view s) { return std::string(s.data(), s.size()); }

auto with(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// After a refused header, the rest a client in the middle of sending it may still write.
constexpr std::uint64_t HEADER_REST = 64 * 1024;

// Keeps the request as it arrives: the fields in order (counted, so that a flood of short lines
// ends at the cap however small each line is) and the body.
class RequestParser final : public http::basic_parser<true> {
 public:
  explicit RequestParser(std::size_t max_fields) : max_fields_(max_fields) {}

  HttpRequest request;
  std::string body;
  bool too_many_fields = false;

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target, int, error_code&) override {
    request.method = text(method);
    request.target = text(target);
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = http::error::bad_version; }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value, error_code& ec) override {
    if (request.headers.size() >= max_fields_) {
      too_many_fields = true;
      ec = http::error::header_limit;
      return;
    }
    request.headers.emplace_back(text(name), text(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The limit is set before the body is read, so a declared length is already within it.
    if (length) body.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(beast::string_view piece, error_code&) override {
    body.append(piece.data(), piece.size());
    return piece.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view piece, error_code&) override {
    body.append(piece.data(), piece.size());
    return piece.size();
  }
  void on_finish_impl(error_code&) override {}

  std::size_t max_fields_;
};

std::string address_text(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (beast::iequals(beast::string_view(n.data(), n.size()), beast::string_view(name.data(), name.size()))) return v;
  }
  return "";
}

struct HttpTransport::Impl {
  // A lane's workers and how many requests wait for them.
  struct LaneWorkers {
    explicit LaneWorkers(int threads) : pool(static_cast<std::size_t>(std::max(1, threads))) {}
    WorkerPool pool;
    std::atomic<std::size_t> queued{0};
  };

  // A connection's place in the counts, given back when the connection ends.
  class Slot {
   public:
    Slot(Impl* impl, std::string address) : impl_(impl), address_(std::move(address)) {}
    Slot(Slot&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)), address_(std::move(other.address_)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (impl_) impl_->release(address_);
    }

   private:
    Impl* impl_;
    std::string address_;
  };

  TransportOptions options;
  HttpHandlers handlers;
  std::mutex count_mutex;
  std::unordered_map<std::string, std::size_t> per_address;
  std::size_t open = 0;
  std::optional<ssl::context> tls;
  // Declared after what connections point to, so that the coroutines it still holds when it is
  // destroyed find those alive.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::unique_ptr<LaneWorkers> read_lane;
  std::unique_ptr<LaneWorkers> upload_lane;
  std::vector<std::thread> threads;
  int port = 0;
  bool stopped = false;

  Impl(TransportOptions o, HttpHandlers h) : options(std::move(o)), handlers(std::move(h)) {}

  const TransportLimits& limits() const { return options.limits; }

  std::optional<Slot> take_slot(const std::string& address) {
    std::lock_guard lock(count_mutex);
    std::size_t& mine = per_address[address];
    if (open >= limits().max_connections || mine >= limits().max_connections_per_address) {
      if (mine == 0) per_address.erase(address);
      return std::nullopt;
    }
    ++mine;
    ++open;
    return Slot(this, address);
  }

  void release(const std::string& address) {
    std::lock_guard lock(count_mutex);
    --open;
    const auto it = per_address.find(address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  // Deadlines that grow with what is sent, so a large body on a slow line still gets through
  // while a trickle of a few bytes a second does not.
  std::chrono::milliseconds sized_deadline(std::uint64_t bytes) const {
    const auto per = std::max<std::size_t>(1, limits().body_bytes_per_second);
    return limits().body_timeout_floor + std::chrono::milliseconds(bytes * 1000 / per);
  }

  LaneWorkers& lane_of(Lane lane) { return lane == Lane::upload ? *upload_lane : *read_lane; }

  // Runs `job` on a worker of the lane and resumes the connection with its result. The job must
  // not throw: a task dropped by the pool would leave the connection waiting until it is closed.
  // Arguments of the coroutine calls here are named objects of the caller, passed by reference:
  // GCC 12 destroys some temporaries of a co_await expression twice.
  template <class R, class Job>
  asio::awaitable<R> on_lane(LaneWorkers& lane, const Job& job) {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
        [&lane](auto handler, const Job& job) {
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          auto j = std::make_shared<Job>(job);
          lane.pool.submit([h, j, &lane] {
            --lane.queued;
            R result = (*j)();
            auto ex = asio::get_associated_executor(*h);
            asio::post(ex, [h, result = std::move(result)]() mutable { (*h)(std::move(result)); });
          });
        },
        asio::use_awaitable, job);
  }

  bool queue_on(LaneWorkers& lane) {
    if (++lane.queued > limits().max_queued_per_lane) {
      --lane.queued;
      return false;
    }
    return true;
  }

  HttpResponse guarded(const std::function<HttpResponse()>& body) {
    try {
      return body();
    } catch (...) {
      return handlers.refusal(500, "internal error");
    }
  }

  template <class Stream, class Message>
  asio::awaitable<error_code> write_message(Stream& stream, Message& message, std::uint64_t bytes) {
    error_code ec;
    beast::get_lowest_layer(stream).expires_after(sized_deadline(bytes));
    co_await http::async_write(stream, message, with(ec));
    co_return ec;
  }

  // Writes the answer and closes. `unread`: how much the client may still be sending that nobody
  // read; that much is read and dropped for a moment, so that the client can read the answer
  // instead of a reset.
  template <class Stream>
  asio::awaitable<void> respond(Stream& stream, beast::flat_buffer& buffer, const HttpRequest& request,
                                HttpResponse& response, std::uint64_t unread) {
    handlers.log(request, response);
    error_code ec;
    auto& socket_layer = beast::get_lowest_layer(stream);
    const auto set_fields = [&](auto& m) {
      m.keep_alive(false);
      for (const auto& [name, value] : response.headers) m.set(name, value);
      if (!response.content_type.empty()) m.set(http::field::content_type, response.content_type);
    };
    bool sent = false;
    if (response.file) {
      http::response<http::file_body> m{static_cast<http::status>(response.status), 11};
      m.body().open(response.file->c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        set_fields(m);
        m.prepare_payload();
        ec = co_await write_message(stream, m, m.body().size());
        sent = true;
      } else {
        response = handlers.refusal(500, "the file cannot be read");
        ec = {};
      }
    }
    if (!sent && response.next_piece) {
      http::response<http::empty_body> m{static_cast<http::status>(response.status), 11};
      set_fields(m);
      m.chunked(true);
      http::response_serializer<http::empty_body> header{m};
      socket_layer.expires_after(limits().header_timeout);
      co_await http::async_write_header(stream, header, with(ec));
      while (!ec) {
        const std::string piece = response.next_piece();
        socket_layer.expires_after(sized_deadline(piece.size()));
        if (piece.empty()) {
          const auto last = http::make_chunk_last();
          co_await asio::async_write(stream, last, with(ec));
          break;
        }
        const auto chunk = http::make_chunk(asio::buffer(piece));
        co_await asio::async_write(stream, chunk, with(ec));
      }
      sent = true;
    }
    if (!sent) {
      http::response<http::string_body> m{static_cast<http::status>(response.status), 11};
      set_fields(m);
      m.body() = std::move(response.body);
      m.prepare_payload();
      ec = co_await write_message(stream, m, m.body().size());
    }
    if (ec) co_return;
    constexpr bool plain = std::is_same_v<Stream, beast::tcp_stream>;
    if constexpr (plain) socket_layer.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (unread > 0) {
      buffer.clear();
      socket_layer.expires_after(limits().header_timeout);
      std::uint64_t dropped = 0;
      char scratch[4 * 1024];
      while (dropped < unread) {
        const std::size_t n = co_await stream.async_read_some(asio::buffer(scratch), with(ec));
        if (ec) break;
        dropped += n;
      }
    }
    if constexpr (!plain) {
      socket_layer.expires_after(std::chrono::seconds(1));
      co_await stream.async_shutdown(with(ec));
    }
    socket_layer.socket().shutdown(tcp::socket::shutdown_both, ec);
    socket_layer.close();
  }

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, const std::string& remote) {
    auto& socket_layer = beast::get_lowest_layer(stream);
    // Bounded near the header's cap: Beast would otherwise read in pieces of up to 64 KiB, and a
    // thousand connections flooding their headers would each hold that much.
    beast::flat_buffer buffer(limits().max_header_bytes + 1024);
    RequestParser parser(limits().max_header_fields);
    parser.header_limit(limits().max_header_bytes);
    // A declared length is judged below, with the request in hand. (Not boost::none: this Beast
    // compares a length with an empty limit as larger.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    error_code ec;
    socket_layer.expires_after(limits().header_timeout);
    co_await http::async_read_header(stream, buffer, parser, with(ec));
    auto request = std::make_shared<HttpRequest>(std::move(parser.request));
    request->remote = remote;
    if (ec) {
      const bool parse_error = ec.category() == http::make_error_code(http::error::bad_method).category() &&
                               ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (ec == http::error::header_limit) {
        HttpResponse reply = handlers.refusal(431, "the header has too many or too large fields");
        co_await respond(stream, buffer, *request, reply, HEADER_REST);
      } else if (parse_error) {
        HttpResponse reply = handlers.refusal(400, "malformed request");
        co_await respond(stream, buffer, *request, reply, HEADER_REST);
      }
      // Otherwise a deadline passed (the stream is closed already) or the client left.
      co_return;
    }
    // What a refused request may still send: its declared body, or a chunked one up to a few
    // times the limit (a sender that did not ask first, still writing when the answer comes).
    const std::uint64_t body_left = parser.chunked() ? 4 * std::uint64_t(limits().max_body_bytes)
                                                     : std::min(parser.content_length().value_or(0),
                                                                4 * std::uint64_t(limits().max_body_bytes));

    if (auto early = handlers.screen(*request)) {
      HttpResponse reply = std::move(*early);
      co_await respond(stream, buffer, *request, reply, body_left);
      co_return;
    }
    if (parser.content_length().value_or(0) > limits().max_body_bytes) {
      HttpResponse reply = too_large();
      co_await respond(stream, buffer, *request, reply, body_left);
      co_return;
    }
    LaneWorkers& lane = lane_of(handlers.lane(*request));
    if (!queue_on(lane)) {
      HttpResponse reply = busy();
      co_await respond(stream, buffer, *request, reply, body_left);
      co_return;
    }
    const auto admit_job = [this, request] {
      try {
        return handlers.admit(*request);
      } catch (...) {
        return Admission{handlers.refusal(500, "internal error"), {}};
      }
    };
    Admission admission = co_await on_lane<Admission>(lane, admit_job);
    if (admission.answer || !admission.with_body) {
      HttpResponse answer = admission.answer ? std::move(*admission.answer) : handlers.refusal(500, "internal error");
      co_await respond(stream, buffer, *request, answer, body_left);
      co_return;
    }

    if (!parser.is_done()) {
      // A client that asked first sends the body only when told to.
      if (beast::iequals(request->header("Expect"), "100-continue")) {
        static constexpr char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
        socket_layer.expires_after(limits().header_timeout);
        co_await asio::async_write(stream, asio::buffer(CONTINUE, sizeof CONTINUE - 1), with(ec));
        if (ec) co_return;
      }
      parser.body_limit(limits().max_body_bytes);
      socket_layer.expires_after(sized_deadline(parser.content_length().value_or(limits().max_body_bytes)));
      co_await http::async_read(stream, buffer, parser, with(ec));
      if (ec == http::error::body_limit) {
        HttpResponse reply = too_large();
        co_await respond(stream, buffer, *request, reply, body_left);
        co_return;
      }
      if (ec == beast::error::timeout) co_return;  // closed by the deadline
      if (ec) {
        HttpResponse reply = handlers.refusal(400, "the body could not be read");
        co_await respond(stream, buffer, *request, reply, body_left);
        co_return;
      }
    }
    if (!queue_on(lane)) {
      HttpResponse reply = busy();
      co_await respond(stream, buffer, *request, reply, 0);
      co_return;
    }
    auto body = std::make_shared<std::string>(std::move(parser.body));
    auto with_body = std::make_shared<std::function<HttpResponse(std::string)>>(std::move(admission.with_body));
    const auto answer_job = [this, body, with_body] { return guarded([&] { return (*with_body)(std::move(*body)); }); };
    HttpResponse answer = co_await on_lane<HttpResponse>(lane, answer_job);
    co_await respond(stream, buffer, *request, answer, 0);
  }

  HttpResponse too_large() {
    return handlers.refusal(413, "the body is larger than " + std::to_string(limits().max_body_bytes) + " bytes");
  }
  HttpResponse busy() {
    HttpResponse r = handlers.refusal(503, "the server is busy");
    r.headers.emplace_back("Retry-After", "5");
    return r;
  }

  // `slot` is held for the connection's life.
  asio::awaitable<void> connection(tcp::socket socket, std::string remote, [[maybe_unused]] Slot slot) {
    beast::tcp_stream stream(std::move(socket));
    if (!tls) {
      co_await serve(stream, remote);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
    error_code ec;
    beast::get_lowest_layer(secure).expires_after(limits().handshake_timeout);
    co_await secure.async_handshake(ssl::stream_base::server, with(ec));
    if (ec) co_return;
    co_await serve(secure, remote);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket socket(asio::make_strand(io));
      error_code ec;
      co_await acceptor.async_accept(socket, with(ec));
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) {
        // Out of file descriptors, most likely: give the open connections a moment to end.
        asio::steady_timer pause(io, std::chrono::milliseconds(50));
        co_await pause.async_wait(with(ec));
        continue;
      }
      const auto peer = socket.remote_endpoint(ec);
      if (ec) continue;
      std::string remote = address_text(peer.address());
      auto slot = take_slot(remote);
      if (!slot) {
        // Over a cap: closed at once, before a byte is read or a handshake begun.
        socket.close(ec);
        continue;
      }
      auto executor = socket.get_executor();
      asio::co_spawn(executor, connection(std::move(socket), std::move(remote), std::move(*slot)), asio::detached);
    }
  }
};

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpTransport::~HttpTransport() { stop(); }

Result<std::unique_ptr<HttpTransport>> HttpTransport::start(TransportOptions options, HttpHandlers handlers) {
  auto impl = std::make_unique<Impl>(std::move(options), std::move(handlers));
  TransportLimits& limits = impl->options.limits;
  // Each connection is a file descriptor; keep some for the store, the releases and the log.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto room = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur - 128) : std::size_t(16);
    limits.max_connections = std::min(limits.max_connections, room);
  }
  const TransportOptions& o = impl->options;
  if (o.tls_cert.has_value() != o.tls_key.has_value()) {
    return std::unexpected(std::string("--tls-cert and --tls-key go together"));
  }
  if (o.tls_cert) {
    impl->tls.emplace(ssl::context::tls_server);
    error_code ec;
    impl->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    impl->tls->use_certificate_chain_file(*o.tls_cert, ec);
    if (!ec) impl->tls->use_private_key_file(*o.tls_key, ssl::context::pem, ec);
    if (ec) return std::unexpected(std::string("the TLS certificate or key cannot be loaded"));
  }

  const std::string where = o.host + ":" + std::to_string(o.port);
  error_code ec;
  tcp::resolver resolver(impl->io);
  const auto found = resolver.resolve(o.host, std::to_string(o.port), tcp::resolver::passive, ec);
  if (ec || found.empty()) return std::unexpected("cannot listen on " + where);
  const tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on " + where);
  impl->port = acceptor.local_endpoint(ec).port();

  impl->read_lane = std::make_unique<Impl::LaneWorkers>(limits.read_workers);
  impl->upload_lane = std::make_unique<Impl::LaneWorkers>(limits.upload_workers);
  asio::co_spawn(impl->io, impl->accept_loop(), asio::detached);
  for (int i = 0; i < std::max(1, limits.io_threads); ++i) {
    impl->threads.emplace_back([io = &impl->io] { io->run(); });
  }
  return std::unique_ptr<HttpTransport>(new HttpTransport(std::move(impl)));
}

int HttpTransport::port() const { return impl_->port; }

bool HttpTransport::tls() const { return impl_->tls.has_value(); }

void HttpTransport::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
  // What the workers still hold runs to its end; its answer goes to a stopped loop and is dropped.
  impl_->read_lane.reset();
  impl_->upload_lane.reset();
  error_code ec;
  impl_->acceptor.close(ec);
}

}  // namespace orbanel::server
