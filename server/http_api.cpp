/*
 * Routes the agency server's requests and keeps its two request budgets. AgencyServer::start
 * builds an Impl holding the store, the options, a per-member and a per-address token-bucket
 * limiter and the console, then gives the transport handlers that call back into that Impl. Every
 * request first spends one token of its address's bucket in screen; admit then picks a handler by
 * method and path and either answers at once or returns a function that runs once the body has
 * been read. Handlers that authenticate a member give the address its token back and charge the
 * member's own bucket instead. The listen-address parser and policy check are used before any of
 * this starts.
 */
#include "http_api.h"

#include <charconv>
#include <cstdio>

#include "core/assistant/assistant.h"
#include "core/base/json_read.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "activity_checks.h"
#include "console_api.h"
#include "console_files.h"
#include "core/sync/sync_wire.h"
#include "day_figures.h"
#include "releases.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  unsigned a, b, c, d;
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
         d < 256;
}

// Allows 1 to 64 characters from letters, digits, '.', '-', '_' and '+', so "1.2.3+beta" passes
// while "" and "../x" fail; this keeps updater path segments free of separators.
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
  // Keys come from clients (every address of an IPv6 network is one): buckets that have filled
  // up again are the same as none and go, now and then, so the map stays as large as the
  // clients of the last minute.
  if (buckets_.size() > 4096 && now - last_prune_ > std::chrono::seconds(10)) {
    // Pruning runs at most once every ten seconds and only above 4096 keys, so a small map is
    // never scanned.
    last_prune_ = now;
    std::erase_if(buckets_, [&](const auto& entry) {
      const double elapsed = std::chrono::duration<double>(now - entry.second.at).count();
      return entry.second.tokens + elapsed * per_second_ >= burst_;
    });
  }
  auto [it, added] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  const double elapsed = std::chrono::duration<double>(now - b.at).count();
  // A reading equal to or earlier than the stored one leaves tokens and time untouched, so a
  // bucket never loses tokens to a negative interval.
  if (elapsed > 0) {
    b.tokens = std::min(burst_, b.tokens + elapsed * per_second_);
    b.at = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

// Adds back one token, never above burst_; an unknown key is left alone.
void RateLimiter::refund(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = buckets_.find(key);
  if (it != buckets_.end()) it->second.tokens = std::min(burst_, it->second.tokens + 1.0);
}

Result<ListenAddress> parse_listen_address(std::string_view text) {
  std::string host;
  std::string_view port_text;
  // The bracketed form takes the text between the brackets as host and needs ':' right after ']':
  // "[::1]:8443" gives host "::1" and port 8443, while "[::1]" or "[::1]8443" is refused.
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::unexpected(std::string("expected [ADDRESS]:PORT"));
    }
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
  } else {
    // Splits at the last colon, then refuses a host that still has one, so "::1:80" is sent back
    // to the bracketed form.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string("expected HOST:PORT"));
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    if (host.find(':') != std::string::npos)
      return std::unexpected(std::string("write an IPv6 address as [ADDRESS]:PORT"));
  }
  if (host.empty()) return std::unexpected(std::string("the host is missing"));
  int port = -1;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The number must use the whole text: "80x" stops from_chars early and "" is refused outright,
  // as is anything outside 0 to 65535.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    return std::unexpected(std::string("the port must be a number from 0 to 65535"));
  }
  return ListenAddress{host, port};
}

Result<void> check_listen_policy(const ListenAddress& address, bool tls, bool insecure_listen) {
  // TLS, an explicit insecure flag or a loopback host each allow the address; anything else is
  // refused with the reason.
  if (tls || insecure_listen || is_loopback(address.host)) return {};
  return std::unexpected("refusing plain HTTP on " + address.host +
                         ": device tokens would cross the network in clear. Give --tls-cert and --tls-key, or "
                         "--insecure-listen when a TLS proxy in front of this server terminates the connections");
}

struct AgencyServer::Impl {
  ServerStore& store;
  ServerOptions options;
  RateLimiter limiter;
  RateLimiter address_limiter;
  ConsoleApi console;
  // Last, so that it stops (and its workers end) before what the handlers use goes away.
  std::unique_ptr<HttpTransport> http;

  Impl(ServerStore& s, ServerOptions o)
      : store(s),
        options(std::move(o)),
        limiter(options.rate_burst, options.rate_per_second),
        address_limiter(options.address_burst, options.address_per_second),
        console(store, ConsoleBudgets{limiter, address_limiter}, options.tls_cert.has_value()) {}

  // The caller's member, or the refusal already written into `res`.
  std::optional<Member> authenticate(const HttpRequest& req, HttpResponse& res) {
    // Steps run in this order: parse the bearer token, look up its hash, refund the address, then
    // charge the member. A missing, unknown or revoked token therefore leaves the address's token
    // spent, and a member over budget gets 429 with their name in the log.
    const auto token = bearer_token(req.header("Authorization"));
    if (!token) {
      res = refusal(401, "missing or malformed bearer token");
      return std::nullopt;
    }
    auto member = store.member_by_token_hash(token_hash(*token));
    if (!member) {
      res = store_failed(member.error());
      return std::nullopt;
    }
    if (!*member) {
      res = refusal(401, "invalid or revoked token");
      return std::nullopt;
    }
    // A member's requests count against their own budget, not their address's: an office of
    // members behind one address is not a flood.
    address_limiter.refund(req.remote);
    if (!limiter.allow((*member)->id, app_clock().monotonic())) {
      res = refusal(429, "too many requests");
      res.headers.emplace_back("Retry-After", "1");
      res.log_member = (*member)->name;
      return std::nullopt;
    }
    return std::move(*member);
  }

  static HttpResponse with_member(HttpResponse res, const Member& member) {
    res.log_member = member.name;
    return res;
  }

  HttpResponse get_sync(const HttpRequest& req) {
    HttpResponse refused;
    const auto member = authenticate(req, refused);
    if (!member) return refused;
    return with_member(
        json_response(200, Json{{"member", Json{{"id", member->id}, {"name", member->name}, {"role", member->role}}}}),
        *member);
  }

  HttpResponse post_sync(const Member& member, const std::string& body) {
    // The upload is checked before anything is written; a store failure in either write returns
    // its error and the answer for the accepted activities is not sent.
    auto upload = check_upload(body);
    if (!upload) return refusal(400, upload.error());
    const Instant now = app_clock().now();
    if (auto r = store.upsert_activities(member.id, upload->accepted, now); !r) return store_failed(r.error());
    // An upload is a contact as much as a heartbeat is, and says what the device runs.
    if (auto r = store.record_contact(member.id, now, DeviceInfo{upload->app_version, upload->os_version}); !r) {
      return store_failed(r.error());
    }
    // Every accepted activity is stored (one sent twice replaced its earlier version); the
    // refused ones are named in the answer.
    HttpResponse res = json_response(200, to_json(upload->answer));
    if (!upload->answer.rejected.empty()) res.log_reason = std::to_string(upload->answer.rejected.size()) + " refused";
    return res;
  }

  HttpResponse post_assistant(const Member& member, const std::string& body) {
    auto parsed = parse_json(body);
    if (!parsed) return refusal(400, parsed.error());
    const Json& j = *parsed;
    if (!j.is_object() || !j.contains("question") || !j["question"].is_string()) {
      return refusal(400, "`question` must be a string");
    }
    auto list = store.client_list();
    if (!list) return store_failed(list.error());
    // The assistant reads the member's days against the current named client list, so a failed
    // list read ends the request before any question is asked.
    const std::vector<Client> clients = named_clients(*list);
    const auto read = member_day_reader(store, member.id, clients);
    return json_response(200, Json{{"answer", ask_local(read, j["question"].get<std::string>())}});
  }

  // The request's answer once its body is in, under the member's name in the log.
  Admission with_body(const HttpRequest& req, HttpResponse (Impl::*handle)(const Member&, const std::string&)) {
    HttpResponse refused;
    // Authentication happens at admission, before the body is read, so a request without a valid
    // token is answered without waiting for its upload; the member is captured by value for the
    // later call on a worker.
    auto member = authenticate(req, refused);
    if (!member) return answer(std::move(refused));
    return Admission{std::nullopt, [this, handle, member = std::move(*member)](std::string body) {
                       return with_member((this->*handle)(member, body), member);
                     }};
  }

  HttpResponse get_team_summary(const HttpRequest& req) {
    HttpResponse refused;
    const auto member = authenticate(req, refused);
    if (!member) return refused;
    auto list = store.client_list();
    if (!list) return with_member(store_failed(list.error()), *member);
    auto summary = team_summary(store, *member, named_clients(*list), app_clock().now());
    if (!summary) return with_member(store_failed(summary.error()), *member);
    return with_member(json_response(200, *summary), *member);
  }

  // The agency's client list for a device; 304 when it has the version already.
  HttpResponse get_clients(const HttpRequest& req) {
    HttpResponse refused;
    const auto member = authenticate(req, refused);
    if (!member) return refused;
    auto list = store.client_list();
    if (!list) return with_member(store_failed(list.error()), *member);
    // Only an exact match of `since` with the list's version text gives 304, with an empty body;
    // for example since=7 against version 7, while since=07 gets the full list.
    if (query_value(req.target, "since") == std::to_string(list->version)) {
      HttpResponse same;
      same.status = 304;
      return with_member(std::move(same), *member);
    }
    return with_member(json_response(200, client_list_json(*list)), *member);
  }

  HttpResponse healthz() {
    auto state = store.health();
    if (!state) {
      log_line("server", "health: " + log_quote(state.error(), 300));
      return json_response(503, Json{{"status", "unavailable"}, {"error", "the server could not reach its store"}});
    }
    return json_response(200, Json{{"status", "ok"}, {"store", *state}});
  }

  HttpResponse get_update(const std::vector<std::string>& parts) {
    const std::string &target = parts[0], &arch = parts[1], &current = parts[2];
    // Each segment must be plain, and `current` must give a result when compared with itself, so a
    // version compare_versions cannot handle is refused with 400 before any release is read.
    if (!plain_segment(target) || !plain_segment(arch) || !plain_segment(current) ||
        !compare_versions(current, current)) {
      return refusal(400, "expected /api/updater/TARGET/ARCH/VERSION");
    }
    HttpResponse none;
    none.status = 204;
    // With no releases directory the answer is 204, the same as when no newer release exists.
    if (!options.releases_dir) return none;
    auto newest = newest_release(*options.releases_dir, target, arch, current);
    if (!newest) {
      log_line("server", "releases: " + log_quote(newest.error(), 300));
      return refusal(500, "the releases cannot be read");
    }
    if (!*newest) return none;
    return json_response(200, **newest);
  }

  HttpResponse get_release_file(const std::string& name) {
    // A missing releases directory, an unacceptable name and a path that is not a regular file all
    // give the same 404.
    if (!options.releases_dir || !plain_file_name(name)) return refusal(404, "no such file");
    const auto path = *options.releases_dir / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return refusal(404, "no such file");
    // Streamed in pieces by the connection: an archive is never held in memory whole.
    HttpResponse res;
    res.content_type = "application/octet-stream";
    res.file = path;
    return res;
  }

  // Which requests wait with the uploads: only the uploads.
  static Lane lane(const HttpRequest& req) {
    // Only POST /api/sync waits on the upload lane; every other request, including the assistant's
    // POST, takes the read lane.
    return req.method == "POST" && request_path(req.target) == "/api/sync" ? Lane::upload : Lane::read;
  }

  // The address's budget, spent before anything else is looked at; a member's request gets its
  // share back once the token is known.
  std::optional<HttpResponse> screen(const HttpRequest& req) {
    // Runs for every request, including /healthz, console and file requests, before the token is
    // looked at.
    if (address_limiter.allow(req.remote, app_clock().monotonic())) return std::nullopt;
    HttpResponse res = refusal(429, "too many requests");
    res.headers.emplace_back("Retry-After", "1");
    return res;
  }

  Admission admit(const HttpRequest& req) {
    // Exact API routes are tried first, then any method under /console/api/, then GET-only
    // updater, release files and console page files outside /api/; anything else is 404, so POST
    // /api/updater/a/b/c is 404.
    const std::string path = request_path(req.target);
    const bool get = req.method == "GET", post = req.method == "POST";
    if (path == "/api/sync" && get) return answer(get_sync(req));
    if (path == "/api/sync" && post) return with_body(req, &Impl::post_sync);
    if (path == "/api/assistant" && post) return with_body(req, &Impl::post_assistant);
    if (path == "/api/team-summary" && get) return answer(get_team_summary(req));
    if (path == "/api/clients" && get) return answer(get_clients(req));
    if (path == "/healthz" && get) return answer(healthz());
    if (path.starts_with("/console/api/")) return console.admit(req, path);
    if (get) {
      if (auto parts = segments_after(path, "/api/updater/", 3)) return answer(get_update(*parts));
      if (auto parts = segments_after(path, "/api/releases/", 1)) return answer(get_release_file((*parts)[0]));
      // Everything else is the console page's.
      if (!path.starts_with("/api/")) {
        if (auto file = console_file(path)) return answer(std::move(*file));
      }
    }
    return answer(refusal(404, "no such request"));
  }

  void log(const HttpRequest& req, const HttpResponse& res) const {
    // Client-supplied fields are quoted with length caps before they reach the log line.
    if (!options.log_requests) return;
    std::string line = log_quote(req.remote, 64) + " \"" + log_quote(req.method, 16) + " " +
                       log_quote(request_path(req.target)) + "\" " + std::to_string(res.status);
    if (!res.log_member.empty()) line += " member=\"" + log_quote(res.log_member, 100) + "\"";
    if (!res.log_reason.empty()) line += " (" + log_quote(res.log_reason, 200) + ")";
    log_line("server", line);
  }
};

AgencyServer::AgencyServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stopping in the destructor ends the transport's workers before the Impl they call into is
// destroyed.
AgencyServer::~AgencyServer() { stop(); }

Result<std::unique_ptr<AgencyServer>> AgencyServer::start(ServerStore& store, ServerOptions options) {
  // Crypto is initialised before any handler can hash a token.
  if (auto r = init_crypto(); !r) return std::unexpected(r.error());
  auto impl = std::make_unique<Impl>(store, std::move(options));
  const ServerOptions& o = impl->options;
  TransportOptions transport{o.host, o.port, o.tls_cert, o.tls_key, o.limits};
  // The transport's body cap is taken from ServerOptions, overriding whatever `limits` carried.
  transport.limits.max_body_bytes = o.max_body_bytes;
  Impl* self = impl.get();
  // The handlers keep a raw pointer to the Impl, which owns the transport as its last member, so
  // the transport and its workers go before the rest of the Impl.
  HttpHandlers handlers{
      .lane = &Impl::lane,
      .screen = [self](const HttpRequest& req) { return self->screen(req); },
      .admit = [self](const HttpRequest& req) { return self->admit(req); },
      .refusal = [](int status, const std::string& reason) { return refusal(status, reason); },
      .log = [self](const HttpRequest& req, const HttpResponse& res) { self->log(req, res); },
  };
  auto http = HttpTransport::start(std::move(transport), std::move(handlers));
  if (!http) return std::unexpected(http.error());
  impl->http = std::move(*http);
  // The server object exists only after the transport has started, so a failed bind returns just
  // the error.
  return std::unique_ptr<AgencyServer>(new AgencyServer(std::move(impl)));
}

int AgencyServer::port() const { return impl_->http->port(); }

std::string AgencyServer::base_url() const {
  const std::string& host = impl_->options.host;
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(impl_->http->tls() ? "https://" : "http://") + shown + ":" + std::to_string(port());
}

void AgencyServer::stop() {
  // Checks both impl_ and the transport before stopping.
  if (impl_ && impl_->http) impl_->http->stop();
}

}  // namespace orbanel::server
