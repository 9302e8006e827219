#include "http_api.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/assistant/assistant.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "activity_checks.h"
#include "core/sync/sync_wire.h"
#include "day_figures.h"
#include "releases.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

using httplib::Request;
using httplib::Response;

// What the request's log line adds to method, path and status. Set by the handler on the thread
// that then writes the line.
thread_local std::string log_member;
thread_local std::string log_reason;

void reply_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// A refusal with a short reason of our own making (never the client's text).
void refuse(Response& res, int status, const std::string& reason) {
  log_reason = reason;
  reply_json(res, status, Json{{"error", reason}});
}

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

bool plain_segment(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool RateLimiter::allow(const std::string& key, MonoInstant now) {
  std::lock_guard lock(mutex_);
  auto [it, added] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  if (elapsed > 0) {
    b.tokens = std::min(burst_, b.tokens + elapsed * per_second_);
    b.at = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

Result<ListenAddress> parse_listen_address(std::string_view text) {
  std::string host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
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
    if (host.find(':') != std::string::npos) return std::unexpected(std::string("write an IPv6 address as [ADDRESS]:PORT"));
  }
  if (host.empty()) return std::unexpected(std::string("the host is missing"));
  int port = -1;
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

std::string log_quote(std::string_view text, std::size_t limit) {
  // Cut on a character boundary, broken UTF-8 marked, then what could end the line or fake a
  // quote escaped.
  const std::string cut = lossy_utf8(text, limit);
  std::string out;
  for (unsigned char c : cut) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

struct AgencyServer::Impl {
  ServerStore& store;
  ServerOptions options;
  RateLimiter limiter;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;
  bool tls = false;

  Impl(ServerStore& s, ServerOptions o)
      : store(s), options(std::move(o)), limiter(options.rate_burst, options.rate_per_second) {}

  // The caller's member, or the refusal already written into `res`.
  std::optional<Member> authenticate(const Request& req, Response& res) {
    const auto token = bearer_token(req.get_header_value("Authorization"));
    if (!token) {
      refuse(res, 401, "missing or malformed bearer token");
      return std::nullopt;
    }
    auto member = store.member_by_token_hash(token_hash(*token));
    if (!member) {
      store_failed(res, member.error());
      return std::nullopt;
    }
    if (!*member) {
      refuse(res, 401, "invalid or revoked token");
      return std::nullopt;
    }
    log_member = (*member)->name;
    if (!limiter.allow((*member)->id, app_clock().monotonic())) {
      res.set_header("Retry-After", "1");
      refuse(res, 429, "too many requests");
      return std::nullopt;
    }
    return std::move(*member);
  }

  static void store_failed(Response& res, const std::string& error) {
    log_line("server", "store failed: " + log_quote(error, 300));
    refuse(res, 500, "the server could not reach its store");
  }

  // The body of a POST, read with the size limit; false after writing the refusal.
  bool read_body(const Request& req, Response& res, const httplib::ContentReader& reader, std::string& body) {
    // A declared length over the limit is skipped by the library in small pieces, so that a
    // sender that did not ask first still reads the answer. A chunked body is kept up to the
    // limit and the rest read and dropped, up to a few times the limit, for the same reason;
    // past that the connection is simply dropped.
    bool too_large = false;
    std::size_t dropped = 0;
    const bool read = reader([&](const char* data, std::size_t n) {
      if (!too_large && body.size() + n <= options.max_body_bytes) {
        body.append(data, n);
        return true;
      }
      too_large = true;
      body.clear();
      dropped += n;
      return dropped <= 4 * options.max_body_bytes;
    });
    too_large = too_large || req.get_header_value<std::uint64_t>("Content-Length") > options.max_body_bytes;
    if (too_large) {
      refuse(res, 413, "the body is larger than " + std::to_string(options.max_body_bytes) + " bytes");
      return false;
    }
    if (!read) {
      refuse(res, 400, "the body could not be read");
      return false;
    }
    return true;
  }

  void get_sync(const Request& req, Response& res) {
    const auto member = authenticate(req, res);
    if (!member) return;
    reply_json(res, 200, Json{{"member", Json{{"id", member->id}, {"name", member->name}, {"role", member->role}}}});
  }

  void post_sync(const Request& req, Response& res, const httplib::ContentReader& reader) {
    const auto member = authenticate(req, res);
    if (!member) return;
    std::string body;
    if (!read_body(req, res, reader, body)) return;
    auto upload = check_upload(body);
    if (!upload) return refuse(res, 400, upload.error());
    const Instant now = app_clock().now();
    if (auto r = store.upsert_activities(member->id, upload->accepted, now); !r) return store_failed(res, r.error());
    // An upload is a contact as much as a heartbeat is.
    if (auto r = store.record_contact(member->id, now); !r) return store_failed(res, r.error());
    // Every accepted activity is stored (one sent twice replaced its earlier version); the
    // refused ones are named in the answer.
    if (!upload->answer.rejected.empty()) log_reason = std::to_string(upload->answer.rejected.size()) + " refused";
    reply_json(res, 200, to_json(upload->answer));
  }

  void post_assistant(const Request& req, Response& res, const httplib::ContentReader& reader) {
    const auto member = authenticate(req, res);
    if (!member) return;
    std::string body;
    if (!read_body(req, res, reader, body)) return;
    Json j;
    try {
      j = Json::parse(body);
    } catch (const Json::parse_error& e) {
      return refuse(res, 400, "invalid JSON at byte " + std::to_string(e.byte));
    }
    if (!j.is_object() || !j.contains("question") || !j["question"].is_string()) {
      return refuse(res, 400, "`question` must be a string");
    }
    const auto read = member_day_reader(store, member->id, options.clients);
    reply_json(res, 200, Json{{"answer", ask_local(read, j["question"].get<std::string>())}});
  }

  void get_team_summary(const Request& req, Response& res) {
    const auto member = authenticate(req, res);
    if (!member) return;
    auto summary = team_summary(store, *member, options.clients, app_clock().now());
    if (!summary) return store_failed(res, summary.error());
    reply_json(res, 200, *summary);
  }

  void get_update(const Request& req, Response& res) {
    const std::string target = req.matches[1], arch = req.matches[2], current = req.matches[3];
    if (!plain_segment(target) || !plain_segment(arch) || !plain_segment(current) ||
        !compare_versions(current, current)) {
      return refuse(res, 400, "expected /api/updater/TARGET/ARCH/VERSION");
    }
    if (!options.releases_dir) {
      res.status = 204;
      return;
    }
    auto newest = newest_release(*options.releases_dir, target, arch, current);
    if (!newest) {
      log_line("server", "releases: " + log_quote(newest.error(), 300));
      return refuse(res, 500, "the releases cannot be read");
    }
    if (!*newest) {
      res.status = 204;
      return;
    }
    reply_json(res, 200, **newest);
  }

  void get_release_file(const Request& req, Response& res) {
    const std::string name = req.matches[1];
    if (!options.releases_dir || !plain_file_name(name)) return refuse(res, 404, "no such file");
    const auto path = *options.releases_dir / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return refuse(res, 404, "no such file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return refuse(res, 404, "no such file");
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) return refuse(res, 404, "no such file");
    // Streamed in pieces: an archive is never held in memory whole.
    res.set_content_provider(size, "application/octet-stream",
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               file->seekg(static_cast<std::streamoff>(offset));
                               file->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
                               const auto got = file->gcount();
                               if (got <= 0) return false;
                               sink.write(buf, static_cast<std::size_t>(got));
                               return true;
                             });
  }

  void install_routes() {
    httplib::Server& s = *http;
    s.Get("/api/sync", [this](const Request& req, Response& res) { get_sync(req, res); });
    s.Post("/api/sync", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
      post_sync(req, res, reader);
    });
    s.Post("/api/assistant", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
      post_assistant(req, res, reader);
    });
    s.Get("/api/team-summary", [this](const Request& req, Response& res) { get_team_summary(req, res); });
    s.Get(R"(/api/updater/([^/]+)/([^/]+)/([^/]+))", [this](const Request& req, Response& res) { get_update(req, res); });
    s.Get(R"(/api/releases/([^/]+))", [this](const Request& req, Response& res) { get_release_file(req, res); });

    s.set_pre_routing_handler([](const Request&, Response&) {
      log_member.clear();
      log_reason.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that asks first is told before it sends the body.
    s.set_expect_100_continue_handler([this](const Request& req, Response& res) {
      if (req.get_header_value<std::uint64_t>("Content-Length") <= options.max_body_bytes) return 100;
      refuse(res, 413, "the body is larger than " + std::to_string(options.max_body_bytes) + " bytes");
      return 413;
    });
    // The library's own refusals (unknown path, a body over the limit) get a JSON body too.
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      const char* reason = res.status == 404 ? "no such request" : res.status == 413 ? "the body is too large" : "refused";
      refuse(res, res.status, reason);
      return httplib::Server::HandlerResponse::Handled;
    }));
    s.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
      refuse(res, 500, "internal error");
    });
    if (options.log_requests) {
      s.set_logger([](const Request& req, const Response& res) {
        std::string line = log_quote(req.remote_addr, 64) + " \"" + log_quote(req.method, 16) + " " +
                           log_quote(req.path) + "\" " + std::to_string(res.status);
        if (!log_member.empty()) line += " member=\"" + log_quote(log_member, 100) + "\"";
        if (!log_reason.empty()) line += " (" + log_quote(log_reason, 200) + ")";
        log_line("server", line);
      });
    }
  }
};

AgencyServer::AgencyServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AgencyServer::~AgencyServer() { stop(); }

Result<std::unique_ptr<AgencyServer>> AgencyServer::start(ServerStore& store, ServerOptions options) {
  if (auto r = init_crypto(); !r) return std::unexpected(r.error());
  auto impl = std::make_unique<Impl>(store, std::move(options));
  const ServerOptions& o = impl->options;
  if (o.tls_cert.has_value() != o.tls_key.has_value()) {
    return std::unexpected(std::string("--tls-cert and --tls-key go together"));
  }
  if (o.tls_cert) {
    impl->http = std::make_unique<httplib::SSLServer>(o.tls_cert->c_str(), o.tls_key->c_str());
    impl->tls = true;
  } else {
    impl->http = std::make_unique<httplib::Server>();
  }
  if (!impl->http->is_valid()) return std::unexpected(std::string("the TLS certificate or key cannot be loaded"));

  httplib::Server& s = *impl->http;
  const int threads = std::max(2, o.threads);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  s.set_payload_max_length(o.max_body_bytes);
  // One request per connection: the tracker opens a fresh one for every request anyway, and a
  // refused body is never parsed as a next request.
  s.set_keep_alive_max_count(1);
  s.set_read_timeout(std::chrono::seconds(10));
  s.set_write_timeout(std::chrono::seconds(10));
  impl->install_routes();

  if (o.port == 0) {
    impl->port = s.bind_to_any_port(o.host);
    if (impl->port < 0) return std::unexpected("cannot listen on " + o.host);
  } else {
    if (!s.bind_to_port(o.host, o.port)) {
      return std::unexpected("cannot listen on " + o.host + ":" + std::to_string(o.port));
    }
    impl->port = o.port;
  }
  impl->thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() before the loop runs would be lost, and the loop would then wait for ever.
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::unique_ptr<AgencyServer>(new AgencyServer(std::move(impl)));
}

int AgencyServer::port() const { return impl_->port; }

std::string AgencyServer::base_url() const {
  const std::string& host = impl_->options.host;
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(impl_->tls ? "https://" : "http://") + shown + ":" + std::to_string(impl_->port);
}

void AgencyServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->http->stop();
  impl_->thread.join();
}

}  // namespace orbanel::server
