/*
 * Handles the device API: device_caller checks the bearer token before any device route, and the
 * handlers run once the route table has passed it. Each handler reads the call's member, params,
 * query or body, calls the store or the releases directory, and shapes a JSON, 204, 304 or file
 * answer. Store failures become store_failed answers, except the health check, which answers 503
 * with its own body and logs the cause. The updater and release-file handlers need no credentials
 * and check each path segment before it is used.
 */
#include "api/device_api.h"

#include "activity_checks.h"
#include "api/client_wire.h"
#include "core/assistant/assistant.h"
#include "core/base/clock.h"
#include "core/base/json_read.h"
#include "core/base/log.h"
#include "core/updater/versions.h"
#include "day_figures.h"
#include "http/answers.h"
#include "http/body_fields.h"
#include "releases.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// A segment of 1 to 64 ASCII letters, digits or . - _ +; any other byte, '/' and '%' included,
// makes it refused.
bool plain_segment(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// The empty answer for no releases directory or no newer release.
HttpResponse no_content() {
  HttpResponse res;
  res.status = 204;
  return res;
}

}  // namespace

// The store is asked with the token's hash only; a token no member holds is refused before any
// budget change, so it keeps counting against the address.
CallerCheck device_caller(ServerContext& server, const HttpRequest& req) {
  const auto token = bearer_token(req.header("Authorization"));
  if (!token) return std::unexpected(Refusal{RefusalKind::no_token, {}, {}});
  auto member = server.store.member_by_token_hash(token_hash(*token));
  if (!member) return std::unexpected(Refusal{RefusalKind::store_failed, {}, member.error()});
  if (!*member) return std::unexpected(Refusal{RefusalKind::unknown_token, {}, {}});
  if (auto spent = spend_member_budget(server, req, **member)) return std::unexpected(std::move(*spent));
  // Device callers carry no session id.
  return Caller{std::move(**member), {}};
}

HttpResponse get_sync(const RouteCall& call) {
  const Member& m = call.caller.member;
  return json_response(200, Json{{"member", Json{{"id", m.id}, {"name", m.name}, {"role", m.role}}}});
}

HttpResponse post_sync(const RouteCall& call) {
  // check_upload splits the batch into accepted activities and the answer's rejected ones; a body
  // it cannot read at all is a 400 and nothing is stored.
  auto upload = check_upload(call.body);
  if (!upload) return refusal(400, upload.error());
  ServerStore& store = call.server.store;
  const std::string& member_id = call.caller.member.id;
  const Instant now = app_clock().now();
  // Activities are stored before the contact is recorded, so if recording the contact fails the
  // activities stay stored while the answer is a 500.
  if (auto r = store.upsert_activities(member_id, upload->accepted, now); !r) return store_failed(r.error());
  // An upload is a contact as much as a heartbeat is, and says what the device runs.
  if (auto r = store.record_contact(member_id, now, DeviceInfo{upload->app_version, upload->os_version}); !r) {
    return store_failed(r.error());
  }
  // Every accepted activity is stored (one sent twice replaced its earlier version); the
  // refused ones are named in the answer.
  HttpResponse res = json_response(200, to_json(upload->answer));
  // The log names only the count, such as "3 refused".
  if (!upload->answer.rejected.empty()) res.log_reason = std::to_string(upload->answer.rejected.size()) + " refused";
  return res;
}

HttpResponse post_assistant(const RouteCall& call) {
  auto parsed = parse_json(call.body);
  if (!parsed) return refusal(400, parsed.error());
  const Json& j = *parsed;
  auto fields = read_fields(j, field::text{"question"});
  if (!fields) return refusal(400, fields.error());
  auto list = call.server.store.client_list();
  if (!list) return store_failed(list.error());
  // The reader holds on to the clients: they must outlive it.
  const std::vector<Client> clients = named_clients(*list);
  // The reader sees the calling member's days only, with the agency's named clients.
  const auto read = member_day_reader(call.server.store, call.caller.member.id, clients);
  return json_response(200, Json{{"answer", ask_local(read, std::get<0>(*fields))}});
}

HttpResponse get_team_summary(const RouteCall& call) {
  auto list = call.server.store.client_list();
  if (!list) return store_failed(list.error());
  auto summary = team_summary(call.server.store, call.caller.member, named_clients(*list), app_clock().now());
  if (!summary) return store_failed(summary.error());
  return json_response(200, *summary);
}

HttpResponse get_device_clients(const RouteCall& call) {
  auto list = call.server.store.client_list();
  if (!list) return store_failed(list.error());
  // The query value is compared as text with the version's decimal form: "?since=7" matches
  // version 7, while "07" or no parameter gets the full list.
  if (query_value(call.request.target, "since") == std::to_string(list->version)) {
    HttpResponse same;
    same.status = 304;
    return same;
  }
  return json_response(200, client_list_answer(*list));
}

HttpResponse get_health(const RouteCall& call) {
  auto state = call.server.store.health();
  if (!state) {
    // The store's error goes only to the log, quoted and cut to 300 characters; the answer gives a
    // fixed text.
    log_line("server", "health: " + log_quote(state.error(), 300));
    return json_response(503, Json{{"status", "unavailable"}, {"error", "the server could not reach its store"}});
  }
  return json_response(200, Json{{"status", "ok"}, {"store", *state}});
}

HttpResponse get_update(const RouteCall& call) {
  // The three {…} segments in pattern order, as matches() collected them.
  const std::string &target = call.params[0], &arch = call.params[1], &current = call.params[2];
  if (!plain_segment(target) || !plain_segment(arch) || !plain_segment(current) ||
      !compare_versions(current, current)) {
    return refusal(400, "expected /api/updater/TARGET/ARCH/VERSION");
  }
  const auto& dir = call.server.releases_dir;
  // With no releases directory set, every caller is told there is nothing newer.
  if (!dir) return no_content();
  auto newest = newest_release(*dir, target, arch, current);
  if (!newest) {
    log_line("server", "releases: " + log_quote(newest.error(), 300));
    // The cause goes to the log; the caller learns only that the releases cannot be read.
    return refusal(500, "the releases cannot be read");
  }
  if (!*newest) return no_content();
  return json_response(200, **newest);
}

HttpResponse get_release_file(const RouteCall& call) {
  const auto& dir = call.server.releases_dir;
  const std::string& name = call.params[0];
  // A missing directory, a bad name and an absent file all give the same 404.
  if (!dir || !plain_file_name(name)) return refusal(404, "no such file");
  const auto path = *dir / name;
  std::error_code ec;
  // The error_code overload does not throw; a directory, a missing path or a failed check all
  // answer 404.
  if (!std::filesystem::is_regular_file(path, ec)) return refusal(404, "no such file");
  // Streamed in pieces by the connection: an archive is never held in memory whole.
  HttpResponse res;
  res.content_type = "application/octet-stream";
  // The body is left empty and only the path is handed over.
  res.file = path;
  return res;
}

}  // namespace orbanel::server
