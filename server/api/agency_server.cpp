#include "api/agency_server.h"

#include "api/routes.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "http/answers.h"
#include "http/rate_limiter.h"
#include "tokens.h"

namespace orbanel::server {

struct AgencyServer::Impl {
  ServerOptions options;
  RateLimiter limiter;
  RateLimiter address_limiter;
  ServerContext context;
  // Last, so that it stops (and its workers end) before what the handlers use goes away.
  std::unique_ptr<HttpTransport> http;

  Impl(ServerStore& store, ServerOptions o)
      : options(std::move(o)),
        limiter(options.rate_burst, options.rate_per_second),
        address_limiter(options.address_burst, options.address_per_second),
        context{store, limiter, address_limiter, options.releases_dir, options.tls_cert.has_value()} {}

  // The address's budget, spent before anything else is looked at; a member's request gets its
  // share back once the token or session is known.
  std::optional<HttpResponse> screen(const HttpRequest& req) {
    if (address_limiter.allow(req.remote, app_clock().monotonic())) return std::nullopt;
    return refusal_answer(Refusal{RefusalKind::over_budget, {}, {}});
  }

  void log(const HttpRequest& req, const HttpResponse& res) const {
    if (!options.log_requests) return;
    std::string line = log_quote(req.remote, 64) + " \"" + log_quote(req.method, 16) + " " +
                       log_quote(request_path(req.target)) + "\" " + std::to_string(res.status);
    if (!res.log_member.empty()) line += " member=\"" + log_quote(res.log_member, 100) + "\"";
    if (!res.log_reason.empty()) line += " (" + log_quote(res.log_reason, 200) + ")";
    log_line("server", line);
  }
};

AgencyServer::AgencyServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AgencyServer::~AgencyServer() { stop(); }

Result<std::unique_ptr<AgencyServer>> AgencyServer::start(ServerStore& store, ServerOptions options) {
  if (auto r = init_crypto(); !r) return std::unexpected(r.error());
  auto impl = std::make_unique<Impl>(store, std::move(options));
  const ServerOptions& o = impl->options;
  TransportOptions transport{o.host, o.port, o.tls_cert, o.tls_key, o.limits};
  transport.limits.max_body_bytes = o.max_body_bytes;
  Impl* self = impl.get();
  HttpHandlers handlers{
      .lane = &route_lane,
      .screen = [self](const HttpRequest& req) { return self->screen(req); },
      .admit = [self](const HttpRequest& req) { return admit_route(self->context, req); },
      .refusal = [](int status, const std::string& reason) { return refusal(status, reason); },
      .log = [self](const HttpRequest& req, const HttpResponse& res) { self->log(req, res); },
  };
  auto http = HttpTransport::start(std::move(transport), std::move(handlers));
  if (!http) return std::unexpected(http.error());
  impl->http = std::move(*http);
  return std::unique_ptr<AgencyServer>(new AgencyServer(std::move(impl)));
}

int AgencyServer::port() const { return impl_->http->port(); }

std::string AgencyServer::base_url() const {
  const std::string& host = impl_->options.host;
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(impl_->http->tls() ? "https://" : "http://") + shown + ":" + std::to_string(port());
}

void AgencyServer::stop() {
  if (impl_ && impl_->http) impl_->http->stop();
}

}  // namespace orbanel::server
