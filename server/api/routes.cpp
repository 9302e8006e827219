/*
 * Routes every request through one table. find_route picks the first row whose method and pattern
 * match and collects its {…} segments. admit_route then checks the row's access (device token,
 * console session or none), turns a failed check into an answer with refusal_answer, and either
 * runs the handler at once or, for a row that reads a body, returns a continuation the transport
 * calls with the body. for_caller stamps each answer to a known caller with the member's name, and
 * console answers with no-store. route_lane lets the transport pick a lane from the same table
 * before admission.
 */
#include "api/routes.h"

#include <string_view>

#include "api/console_api.h"
#include "api/console_session.h"
#include "api/device_api.h"
#include "console_files.h"
#include "http/answers.h"

namespace orbanel::server {
namespace {

// The console page's files, for any GET outside the two APIs.
HttpResponse console_page(const RouteCall& call) {
  // Paths under /api/ never fall back to the page files, so an unknown device request gets the 404
  // rather than a page.
  if (!call.path.starts_with("/api/")) {
    if (auto file = console_file(call.path)) return std::move(*file);
  }
  return no_such_request(call);
}

// The table. A new request is one row here and its handler beside its kind's others; the first
// row that matches answers, so the catch-alls come last.
constexpr Route ROUTES[] = {
    // The device API: the tracker, its page and its updater.
    {"GET", "/api/sync", Access::device, false, get_sync},
    {"POST", "/api/sync", Access::device, true, post_sync, Lane::upload},
    {"POST", "/api/assistant", Access::device, true, post_assistant},
    {"GET", "/api/team-summary", Access::device, false, get_team_summary},
    {"GET", "/api/clients", Access::device, false, get_device_clients},
    {"GET", "/healthz", Access::anyone, false, get_health},
    {"GET", "/api/updater/{target}/{arch}/{version}", Access::anyone, false, get_update},
    {"GET", "/api/releases/{file}", Access::anyone, false, get_release_file},
    // The console: sessions, then the views and changes of an administrator.
    {"POST", "/console/api/session", Access::anyone, true, sign_in},
    {"GET", "/console/api/session", Access::console, false, get_session},
    {"DELETE", "/console/api/session", Access::console, false, sign_out},
    {"GET", "/console/api/week", Access::console, false, get_week},
    {"GET", "/console/api/clients-report", Access::console, false, get_clients_report},
    {"GET", "/console/api/clients-report.csv", Access::console, false, get_clients_report_csv},
    {"GET", "/console/api/members", Access::console, false, get_members},
    {"POST", "/console/api/members", Access::console, true, add_member},
    {"POST", "/console/api/members/{id}/revoke", Access::console, false, revoke_member},
    {"GET", "/console/api/clients", Access::console, false, get_console_clients},
    {"POST", "/console/api/clients", Access::console, true, add_client},
    {"PUT", "/console/api/clients/{id}", Access::console, true, edit_client},
    {"POST", "/console/api/clients/{id}/archive", Access::console, false, archive_client},
    {"POST", "/console/api/clients/{id}/unarchive", Access::console, false, unarchive_client},
    // An unknown console request is refused as one only to an administrator's session.
    {"*", "/console/api/*", Access::console, false, no_such_request},
    {"GET", "/*", Access::anyone, false, console_page},
};

bool matches(std::string_view pattern, std::string_view path, std::vector<std::string>& params) {
  if (pattern.ends_with('*')) return path.starts_with(pattern.substr(0, pattern.size() - 1));
  // Pattern and path are walked one '/'-separated segment at a time; the leading '/' gives both an
  // empty first segment, so "/api/updater/mac/arm64/1.2" compares "", "api", "updater", then fills
  // three params.
  for (;;) {
    const auto pattern_slash = pattern.find('/');
    const auto path_slash = path.find('/');
    const std::string_view want = pattern.substr(0, pattern_slash);
    const std::string_view got = path.substr(0, path_slash);
    if (want.starts_with('{')) {
      // A {…} segment takes any non-empty segment, so "/api/releases/" has no file and fails.
      if (got.empty()) return false;
      // Params are appended as found; a row that fails later leaves partial params in the vector
      // find_route makes for that row and then discards.
      params.emplace_back(got);
    } else if (want != got) {
      return false;
    }
    // Both must run out at the same segment: "/api/sync/x" does not match "/api/sync", nor the
    // reverse.
    if ((pattern_slash == std::string_view::npos) != (path_slash == std::string_view::npos)) return false;
    if (pattern_slash == std::string_view::npos) return true;
    pattern.remove_prefix(pattern_slash + 1);
    path.remove_prefix(path_slash + 1);
  }
}

CallerCheck check_caller(Access access, ServerContext& server, const HttpRequest& req) {
  switch (access) {
    case Access::device: return device_caller(server, req);
    case Access::console: return console_caller(server, req);
    case Access::anyone: break;
  }
  // Routes anyone may call get an empty Caller, with no check and no budget change.
  return Caller{};
}

// An answer to a known caller names them in the log; the console's are an administrator's
// alone, kept by no cache.
HttpResponse for_caller(Access access, const Caller& caller, HttpResponse res) {
  // Routes anyone may call get neither stamp, since no member is known.
  if (access == Access::anyone) return res;
  res.log_member = caller.member.name;
  if (access == Access::console) res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

}  // namespace

// Each refusal kind maps to its status; the member is put on the log line whenever the check had
// learned who it was, and the store's error is passed only to store_failed.
HttpResponse refusal_answer(const Refusal& refused) {
  HttpResponse res;
  switch (refused.kind) {
    case RefusalKind::no_token: res = refusal(401, "missing or malformed bearer token"); break;
    case RefusalKind::unknown_token: res = refusal(401, "invalid or revoked token"); break;
    case RefusalKind::no_session: res = refusal(401, "no console session"); break;
    case RefusalKind::over_budget:
      res = refusal(429, "too many requests");
      res.headers.emplace_back("Retry-After", "1");
      break;
    case RefusalKind::not_admin: res = refusal(403, "the member is not an administrator"); break;
    case RefusalKind::forged: res = refusal(403, "missing or wrong anti-forgery token"); break;
    case RefusalKind::store_failed: res = store_failed(refused.error); break;
  }
  res.log_member = refused.member;
  return res;
}

std::optional<Refusal> spend_member_budget(ServerContext& server, const HttpRequest& req, const Member& member) {
  // The refund comes first and stands even when the member's budget then refuses, so a known
  // member's request is not left on the address's budget.
  server.per_address.refund(req.remote);
  // The member's budget is asked with the monotonic clock, so a change of the wall clock does not
  // affect it.
  if (server.per_member.allow(member.id, app_clock().monotonic())) return std::nullopt;
  return Refusal{RefusalKind::over_budget, member.name, {}};
}

// Rows are tried in table order, and a '*' method matches any method; params is written only for
// the row that matched, so it is left as it was when none does.
const Route* find_route(const std::string& method, const std::string& path, std::vector<std::string>* params) {
  for (const Route& route : ROUTES) {
    if (std::string_view(route.method) != "*" && method != route.method) continue;
    std::vector<std::string> found;
    if (!matches(route.pattern, path, found)) continue;
    if (params) *params = std::move(found);
    return &route;
  }
  return nullptr;
}

Lane route_lane(const HttpRequest& req) {
  // Called before admission and without params; a request no row knows goes in the read lane.
  const Route* route = find_route(req.method, request_path(req.target));
  return route ? route->lane : Lane::read;
}

Admission admit_route(ServerContext& server, const HttpRequest& req) {
  // Params, caller and body start empty and are filled in as the steps below pass.
  RouteCall call{server, req, request_path(req.target), {}, {}, {}};
  const Route* route = find_route(req.method, call.path, &call.params);
  // A request no row knows is refused before any credential is checked.
  if (!route) return answer(no_such_request(call));
  auto caller = check_caller(route->access, server, req);
  if (!caller) return answer(refusal_answer(caller.error()));
  call.caller = std::move(*caller);
  // A row that reads no body answers at the header, already stamped for its caller.
  if (!route->reads_body) return answer(for_caller(route->access, call.caller, route->handler(call)));
  // For a body row the call, with its checked caller, moves into the continuation; the route
  // pointer stays valid because the table is static, and a refused request gets its answer without
  // a continuation.
  return Admission{std::nullopt, [route, call = std::move(call)](std::string body) mutable {
                     call.body = std::move(body);
                     return for_caller(route->access, call.caller, route->handler(call));
                   }};
}

HttpResponse no_such_request(const RouteCall&) { return refusal(404, "no such request"); }

}  // namespace orbanel::server
