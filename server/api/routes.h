// The server's requests in one table, as the tracker's commands are: each row a method, a path
// pattern, who may call it and its handler. A handler reads what it needs from the call, makes
// one call into the store and shapes the answer; who the caller is, the budgets and the refusals
// before it are the table's business (routes.cpp), so no handler checks a token or a session.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "http/rate_limiter.h"
#include "http/transport.h"
#include "store/server_store.h"

namespace orbanel::server {

// Who may call a route.
enum class Access {
  anyone,   // no credentials: the health check, the updater, the console's sign-in and page
  device,   // a member's device token as "Authorization: Bearer ..."
  console,  // a console session of an administrator; a change also needs its anti-forgery token
};

// Who a request is from, once its route's access is checked.
struct Caller {
  Member member;           // empty on a route anyone may call
  std::string session_id;  // the console session's id, on a console route
};

// Why a request is refused before its handler runs.
enum class RefusalKind {
  no_token,       // 401: no bearer token, or one of another scheme
  unknown_token,  // 401: a token no member holds (any more)
  no_session,     // 401: no console session, or one that ended
  over_budget,    // 429, with Retry-After: the address's or the member's requests are spent
  not_admin,      // 403: a session of a member who is no administrator any more
  forged,         // 403: a change without the session's anti-forgery token
  store_failed,   // 500: the store could not say
};
struct Refusal {
  RefusalKind kind;
  std::string member;  // the log line's, once the caller is known
  std::string error;   // the store's, for the log only
};
[[nodiscard]] HttpResponse refusal_answer(const Refusal& refused);
using CallerCheck = std::expected<Caller, Refusal>;

// What the handlers share: the store, the two budgets and the server's settings.
struct ServerContext {
  ServerStore& store;
  RateLimiter& per_member;
  RateLimiter& per_address;
  std::optional<std::filesystem::path> releases_dir;
  bool tls = false;  // whether the server answers on TLS (cookies are then Secure)
};

// Once a request is known to be a member's, it spends the member's budget instead of its
// address's: an office of members behind one address is not a flood. The refusal when it is spent.
[[nodiscard]] std::optional<Refusal> spend_member_budget(ServerContext& server, const HttpRequest& req,
                                                         const Member& member);

// One request as its handler sees it.
struct RouteCall {
  ServerContext& server;
  HttpRequest request;
  std::string path;                 // decoded, without the query
  std::vector<std::string> params;  // the pattern's {…} segments, in order
  Caller caller;
  std::string body;  // on a route that reads one
};

using Handler = HttpResponse (*)(const RouteCall&);

struct Route {
  const char* method;   // "*": any
  const char* pattern;  // "/api/updater/{target}/{arch}/{version}"; a last "*" matches any rest
  Access access;
  bool reads_body;  // the handler runs once the body is in; otherwise at the header
  Handler handler;
  Lane lane = Lane::read;
};

// The route of a request: the first row whose method and pattern match, or none.
[[nodiscard]] const Route* find_route(const std::string& method, const std::string& path,
                                      std::vector<std::string>* params = nullptr);

// What the transport asks of each request (see HttpHandlers).
[[nodiscard]] Lane route_lane(const HttpRequest& req);
[[nodiscard]] Admission admit_route(ServerContext& server, const HttpRequest& req);

// The answer to a request the table does not know.
[[nodiscard]] HttpResponse no_such_request(const RouteCall& call);

}  // namespace orbanel::server
