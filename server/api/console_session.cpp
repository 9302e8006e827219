/*
 * Issues one-time sign-in links, turns a link into a session whose id lives in a cookie, and
 * checks that cookie on every console request. new_console_link hands out a secret but stores only
 * its hash. sign_in uses up a link's hash through take_console_link and stores the hash of a new
 * session id. console_caller looks that hash up, reloads the member, then checks the budget, the
 * role and the anti-forgery token in that order. sign_out ends the session and clears the cookie;
 * the anti-forgery token is never stored but recomputed from the session id whenever it is shown
 * or checked.
 */
#include "api/console_session.h"

#include <strings.h>

#include <algorithm>
#include <optional>

#include "core/base/clock.h"
#include "http/answers.h"
#include "http/body_fields.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// The anti-forgery token of a session: derived from its id, so that nothing more is stored and
// nobody without the cookie's value can tell it.
std::string csrf_of(const std::string& session_id) { return token_hash("csrf:" + session_id); }

// True only for exactly `length` characters, each a digit or a lowercase a to f; uppercase hex is
// refused, so "ABCD" fails for length 4.
bool plain_hex(const std::string& s, std::size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The console cookie's value, when it has the form of a session id.
std::optional<std::string> session_cookie(const HttpRequest& req) {
  // The name is matched with its "=", so a cookie such as "orbanel_console2=..." whose name merely
  // begins with the console's name does not match.
  const std::string name = std::string(CONSOLE_COOKIE) + "=";
  for (const auto& [field, value] : req.headers) {
    // Header names compare without regard to case, and the length test skips strcasecmp for most
    // other headers; every Cookie header is searched, in order.
    if (field.size() != 6 || strcasecmp(field.c_str(), "Cookie") != 0) continue;
    std::string_view rest = value;
    // The header is split at each ';' and leading spaces are dropped, so in "a=1;
    // orbanel_console=..." the second pair is found.
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view pair = rest.substr(0, semi);
      while (pair.starts_with(' ')) pair.remove_prefix(1);
      // The first pair with the console name decides: a value that is not 64 lowercase hex
      // characters ends the search with nothing, even if a later pair or header holds a
      // well-formed one.
      if (pair.starts_with(name)) {
        std::string id(pair.substr(name.size()));
        if (plain_hex(id, 64)) return id;
        return std::nullopt;
      }
      if (semi == std::string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
  }
  return std::nullopt;
}

// An empty value with max_age 0 is how sign_out clears the cookie; Secure is added only on TLS, so
// the cookie still works on a plain-HTTP server.
std::string session_cookie_header(const std::string& value, int max_age, bool tls) {
  return std::string(CONSOLE_COOKIE) + "=" + value +
         "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(max_age) + (tls ? "; Secure" : "");
}

Json session_json(const Member& m, const std::string& session_id) {
  return Json{{"member", Json{{"id", m.id}, {"name", m.name}}}, {"csrf", csrf_of(session_id)}};
}

}  // namespace

// The first member with that name is taken from the full list; the link expires
// CONSOLE_LINK_LIFETIME (15 minutes) after this call.
Result<std::string> new_console_link(ServerStore& store, const std::string& member_name) {
  auto members = store.members();
  if (!members) return std::unexpected(members.error());
  const auto m = std::find_if(members->begin(), members->end(), [&](const Member& x) { return x.name == member_name; });
  if (m == members->end()) return std::unexpected("no member is named " + member_name);
  if (m->revoked) return std::unexpected(member_name + "'s token is revoked");
  if (m->role != ROLE_ADMIN) return std::unexpected(member_name + " is not an administrator");
  const std::string secret = new_console_secret();
  auto added = store.add_console_link(token_hash(secret), m->id, app_clock().now() + CONSOLE_LINK_LIFETIME);
  if (!added) return std::unexpected(added.error());
  return secret;
}

CallerCheck console_caller(ServerContext& server, const HttpRequest& req) {
  const auto id = session_cookie(req);
  // No cookie, or a malformed one, is refused as no session without a store call.
  if (!id) return std::unexpected(Refusal{RefusalKind::no_session, {}, {}});
  auto session = server.store.console_session(token_hash(*id), app_clock().now());
  if (!session) return std::unexpected(Refusal{RefusalKind::store_failed, {}, session.error()});
  if (!*session) return std::unexpected(Refusal{RefusalKind::no_session, {}, {}});
  auto member = server.store.member_by_id((*session)->member_id);
  if (!member) return std::unexpected(Refusal{RefusalKind::store_failed, {}, member.error()});
  // A member deleted or revoked since sign-in loses the console at once, with the same answer as a
  // missing session.
  if (!*member || (*member)->revoked) return std::unexpected(Refusal{RefusalKind::no_session, {}, {}});
  // The budget is spent before the role and anti-forgery checks, so a non-administrator's or a
  // forged request still counts against the member.
  if (auto spent = spend_member_budget(server, req, **member)) return std::unexpected(std::move(*spent));
  if ((*member)->role != ROLE_ADMIN) return std::unexpected(Refusal{RefusalKind::not_admin, (*member)->name, {}});
  // Only GET and HEAD go without the header; the expected value is recomputed from the cookie's
  // id, which a page on another site cannot read from the HttpOnly cookie.
  if (req.method != "GET" && req.method != "HEAD" && !same_hash(req.header(CSRF_HEADER), csrf_of(*id))) {
    return std::unexpected(Refusal{RefusalKind::forged, (*member)->name, {}});
  }
  return Caller{std::move(**member), *id};
}

// The link is taken before the member is checked, so a link whose member has since lost the
// administrator role is used up anyway.
HttpResponse sign_in(const RouteCall& call) {
  auto fields = read_fields(call.body, field::text{"link"});
  if (!fields) return refusal(400, fields.error());
  const auto& [secret] = *fields;
  ServerStore& store = call.server.store;
  const Instant now = app_clock().now();
  auto member_id = store.take_console_link(token_hash(secret), now);
  if (!member_id) return store_failed(member_id.error());
  if (!*member_id) return refusal(401, "the link is expired, used or unknown");
  auto member = store.member_by_id(**member_id);
  if (!member) return store_failed(member.error());
  if (!*member || (*member)->revoked || (*member)->role != ROLE_ADMIN) {
    return refusal(401, "the member is no longer an administrator");
  }
  // Only a successful link exchange refunds the address's budget; failed attempts keep counting
  // against the address.
  call.server.per_address.refund(call.request.remote);
  // The session id is a fresh secret and only its hash is stored, so the cookie and this answer
  // hold the only copies.
  const std::string session_id = new_console_secret();
  if (auto r = store.add_console_session(token_hash(session_id), (*member)->id, now + CONSOLE_SESSION_LIFETIME); !r) {
    return store_failed(r.error());
  }
  HttpResponse res = json_response(200, session_json(**member, session_id));
  // Max-Age in seconds: 12 hours gives 43200, the same span the store is given for the session.
  const auto max_age = std::chrono::duration_cast<std::chrono::seconds>(CONSOLE_SESSION_LIFETIME).count();
  res.headers.emplace_back("Set-Cookie", session_cookie_header(session_id, int(max_age), call.server.tls));
  // no-store is set here because this route is open to anyone, and for_caller adds that header
  // only on console routes, yet the body carries the anti-forgery token.
  res.headers.emplace_back("Cache-Control", "no-store");
  res.log_member = (*member)->name;
  return res;
}

// Lets the page get its anti-forgery token back after a reload, since the page cannot read the
// HttpOnly cookie itself.
HttpResponse get_session(const RouteCall& call) {
  return json_response(200, session_json(call.caller.member, call.caller.session_id));
}

// The stored session ends first; only then is the cookie cleared with an empty value and Max-Age
// 0, and a store failure leaves both in place.
HttpResponse sign_out(const RouteCall& call) {
  if (auto r = call.server.store.end_console_session(token_hash(call.caller.session_id)); !r) {
    return store_failed(r.error());
  }
  HttpResponse res;
  res.status = 204;
  res.headers.emplace_back("Set-Cookie", session_cookie_header("", 0, call.server.tls));
  return res;
}

}  // namespace orbanel::server
