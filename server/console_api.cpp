/*
 * Answers every request under /console/api/ from one dispatcher, ConsoleApi::admit. It cuts the
 * prefix off, lets a POST to "session" through without a session, and otherwise requires signed_in
 * to produce the caller before comparing the rest of the path and the method with each view or
 * change in turn. Views answer at once; changes with a body return a continuation, built by
 * with_body, that parses and checks the JSON only once the body is in. Answers to a signed-in
 * caller carry the member's name and no-store, except store failures found at the header, which
 * are returned without them. The CSV report is streamed in pieces from rows made when the request
 * is admitted.
 */
#include "console_api.h"

#include <strings.h>

#include <algorithm>
#include <memory>

#include "core/base/clock.h"
#include "console_figures.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// admit compares routes with this cut off, so "/console/api/week" becomes "week"; the path must
// begin with it.
constexpr std::string_view PREFIX = "/console/api/";
constexpr const char* NO_SESSION = "no console session";
// A streamed CSV piece: large enough that a month's file is a few dozen pieces.
constexpr std::size_t CSV_PIECE_BYTES = 64 * 1024;

// The anti-forgery token of a session: derived from its id, so that nothing more is stored and
// nobody without the cookie's value can tell it.
std::string csrf_of(const std::string& session_id) { return token_hash("csrf:" + session_id); }

// Exactly `length` characters, each a digit or lowercase a to f; uppercase hex fails.
bool plain_hex(const std::string& s, std::size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The console cookie's value, when it has the form of a session id.
std::optional<std::string> session_cookie(const HttpRequest& req) {
  // The name with its "=", so "orbanel_console2=..." does not match.
  const std::string name = std::string(CONSOLE_COOKIE) + "=";
  for (const auto& [field, value] : req.headers) {
    if (field.size() != 6 || strcasecmp(field.c_str(), "Cookie") != 0) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view pair = rest.substr(0, semi);
      while (pair.starts_with(' ')) pair.remove_prefix(1);
      // The first pair with the console name decides; a malformed value ends the search with
      // nothing, whatever later pairs hold.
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

// Only id and name, as sign-in and the session view give back.
Json member_brief(const Member& m) { return Json{{"id", m.id}, {"name", m.name}}; }

// A missing last-seen time, app version or OS version becomes JSON null rather than being left
// out, so every key is always present.
Json member_json(const Member& m) {
  const auto text_or_null = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  return Json{{"id", m.id},
              {"name", m.name},
              {"role", m.role},
              {"revoked", m.revoked},
              {"lastSeen", m.last_seen ? Json(to_json_instant(*m.last_seen)) : Json(nullptr)},
              {"appVersion", text_or_null(m.app_version)},
              {"osVersion", text_or_null(m.os_version)}};
}

// archived is included, and client_list_json lists every client, archived ones too.
Json client_json(const AgencyClient& c) {
  return Json{{"id", c.id},     {"name", c.name},        {"color", c.color}, {"keywords", c.keywords},
              {"urls", c.urls}, {"archived", c.archived}};
}

// Parsed without exceptions; invalid JSON and any non-object, such as an array or a number, get
// the same 400 text.
Result<Json> object_body(const std::string& body) {
  const auto j = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("the body must be a JSON object"));
  return j;
}

// A missing key and a non-string value get the same error; an empty string passes here.
Result<std::string> text_field(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::unexpected("`" + std::string(key) + "` must be a string");
  return it->get<std::string>();
}

// Unlike text_field, a missing key gives an empty list; null or any non-array is refused, and one
// non-string element refuses the whole array.
Result<std::vector<std::string>> texts_field(const Json& j, const char* key) {
  const auto it = j.find(key);
  const std::string wrong = "`" + std::string(key) + "` must be an array of strings";
  if (it == j.end()) return std::vector<std::string>{};
  if (!it->is_array()) return std::unexpected(wrong);
  std::vector<std::string> out;
  for (const Json& item : *it) {
    if (!item.is_string()) return std::unexpected(wrong);
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A client as the request's body writes it, checked.
Result<AgencyClient> client_from_body(const std::string& body, std::string id) {
  auto j = object_body(body);
  if (!j) return std::unexpected(j.error());
  AgencyClient c;
  c.id = std::move(id);
  auto name = text_field(*j, "name");
  if (!name) return std::unexpected(name.error());
  auto color = text_field(*j, "color");
  if (!color) return std::unexpected(color.error());
  auto keywords = texts_field(*j, "keywords");
  if (!keywords) return std::unexpected(keywords.error());
  auto urls = texts_field(*j, "urls");
  if (!urls) return std::unexpected(urls.error());
  c.name = std::move(*name);
  c.color = std::move(*color);
  c.keywords = std::move(*keywords);
  c.urls = std::move(*urls);
  if (auto r = check_client(c); !r) return std::unexpected(r.error());
  return c;
}

// An empty value with max_age 0 clears the cookie; Secure only on TLS.
std::string session_cookie_header(const std::string& value, int max_age, bool tls) {
  return std::string(CONSOLE_COOKIE) + "=" + value +
         "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(max_age) + (tls ? "; Secure" : "");
}

// The CSV, made piece by piece from its sorted rows as the connection sends it.
std::function<std::string()> csv_pieces(std::vector<InvoiceRow> rows) {
  // The state sits behind a shared_ptr, so every copy of the returned function advances the same
  // position and the rows are not copied with it.
  struct State {
    std::vector<InvoiceRow> rows;
    std::size_t next = 0;
    bool started = false;
  };
  auto state = std::make_shared<State>(State{std::move(rows)});
  return [state] {
    std::string piece;
    // The first call begins with invoice_csv_start, alone when there are no rows.
    if (!state->started) {
      state->started = true;
      piece = invoice_csv_start();
    }
    // Lines are added until the piece reaches CSV_PIECE_BYTES (64 KiB), so a piece may pass it by
    // one line; once the rows run out each call returns an empty string.
    while (state->next < state->rows.size() && piece.size() < CSV_PIECE_BYTES) {
      piece += invoice_csv_line(state->rows[state->next++]);
    }
    return piece;
  };
}

}  // namespace

Json client_list_json(const ClientList& list) {
  Json clients = Json::array();
  for (const AgencyClient& c : list.clients) clients.push_back(client_json(c));
  return Json{{"version", list.version}, {"clients", std::move(clients)}};
}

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

// The member and the cookie's session id, from which the anti-forgery token is recomputed.
struct ConsoleApi::Caller {
  Member member;
  std::string session_id;
};

// Each failure fills `refused` and returns nothing; the checks run cookie, session, member,
// budget, role, anti-forgery, and only the last three answers name the member in the log.
std::optional<ConsoleApi::Caller> ConsoleApi::signed_in(const HttpRequest& req, HttpResponse& refused) {
  const auto id = session_cookie(req);
  if (!id) {
    refused = refusal(401, NO_SESSION);
    return std::nullopt;
  }
  auto session = store_.console_session(token_hash(*id), app_clock().now());
  if (!session) {
    refused = store_failed(session.error());
    return std::nullopt;
  }
  if (!*session) {
    refused = refusal(401, NO_SESSION);
    return std::nullopt;
  }
  auto member = store_.member_by_id((*session)->member_id);
  if (!member) {
    refused = store_failed(member.error());
    return std::nullopt;
  }
  // A member deleted or revoked after sign-in is treated as having no session.
  if (!*member || (*member)->revoked) {
    refused = refusal(401, NO_SESSION);
    return std::nullopt;
  }
  // From here on the request is a member's: it spends the member's budget, not the address's.
  budgets_.per_address.refund(req.remote);
  if (!budgets_.per_member.allow((*member)->id, app_clock().monotonic())) {
    // The 429 comes with a one-second Retry-After.
    refused = refusal(429, "too many requests");
    refused.headers.emplace_back("Retry-After", "1");
    refused.log_member = (*member)->name;
    return std::nullopt;
  }
  if ((*member)->role != ROLE_ADMIN) {
    refused = refusal(403, "the member is not an administrator");
    refused.log_member = (*member)->name;
    return std::nullopt;
  }
  // Only GET and HEAD pass without the header; the expected token is recomputed from the cookie's
  // id.
  if (req.method != "GET" && req.method != "HEAD" && !same_hash(req.header(CSRF_HEADER), csrf_of(*id))) {
    refused = refusal(403, "missing or wrong anti-forgery token");
    refused.log_member = (*member)->name;
    return std::nullopt;
  }
  return Caller{std::move(**member), *id};
}

// The link is taken before the member is checked, so it is used up even when its member can no
// longer sign in; the address's budget is refunded only once the link has led to a valid
// administrator.
HttpResponse ConsoleApi::sign_in(const HttpRequest& req, const std::string& body) {
  auto j = object_body(body);
  if (!j) return refusal(400, j.error());
  auto secret = text_field(*j, "link");
  if (!secret) return refusal(400, secret.error());
  const Instant now = app_clock().now();
  auto member_id = store_.take_console_link(token_hash(*secret), now);
  if (!member_id) return store_failed(member_id.error());
  const std::string refused = "the link is expired, used or unknown";
  if (!*member_id) return refusal(401, refused);
  auto member = store_.member_by_id(**member_id);
  if (!member) return store_failed(member.error());
  if (!*member || (*member)->revoked || (*member)->role != ROLE_ADMIN) {
    return refusal(401, "the member is no longer an administrator");
  }
  budgets_.per_address.refund(req.remote);
  const std::string session_id = new_console_secret();
  if (auto r = store_.add_console_session(token_hash(session_id), (*member)->id, now + CONSOLE_SESSION_LIFETIME); !r) {
    return store_failed(r.error());
  }
  HttpResponse res = json_response(200, Json{{"member", member_brief(**member)}, {"csrf", csrf_of(session_id)}});
  // 12 hours gives Max-Age 43200, the span the store is given.
  const auto max_age = std::chrono::duration_cast<std::chrono::seconds>(CONSOLE_SESSION_LIFETIME).count();
  res.headers.emplace_back("Set-Cookie", session_cookie_header(session_id, int(max_age), tls_));
  res.headers.emplace_back("Cache-Control", "no-store");
  res.log_member = (*member)->name;
  return res;
}

// Each branch returns; a path and method no branch claims falls through to the 404 at the end.
Admission ConsoleApi::admit(const HttpRequest& req, const std::string& path) {
  const std::string route = path.substr(PREFIX.size());
  const bool get = req.method == "GET", post = req.method == "POST", put = req.method == "PUT",
             del = req.method == "DELETE";
  // The one route needing no session; the request is copied into the continuation, which runs
  // after admit has returned.
  if (route == "session" && post) {
    return Admission{std::nullopt, [this, req](std::string body) { return sign_in(req, body); }};
  }
  HttpResponse refused;
  auto caller = signed_in(req, refused);
  if (!caller) return answer(std::move(refused));
  const Member& me = caller->member;
  // mine holds me by reference and is used only before admit returns; with_body copies the name,
  // since its continuation runs later.
  const auto mine = [&](HttpResponse res) {
    res.log_member = me.name;
    res.headers.emplace_back("Cache-Control", "no-store");
    return res;
  };
  // A request whose body is read once it is in.
  const auto with_body = [&](std::function<HttpResponse(const std::string&)> handle) {
    return Admission{std::nullopt, [handle = std::move(handle), name = me.name](std::string body) {
                       HttpResponse res = handle(body);
                       res.log_member = name;
                       res.headers.emplace_back("Cache-Control", "no-store");
                       return res;
                     }};
  };

  // A "session" route with another method, such as PUT, falls through to the final 404.
  if (route == "session") {
    if (get)
      return answer(
          mine(json_response(200, Json{{"member", member_brief(me)}, {"csrf", csrf_of(caller->session_id)}})));
    if (del) {
      // The stored session ends before the cookie is cleared; on a store failure the cookie stays.
      if (auto r = store_.end_console_session(token_hash(caller->session_id)); !r)
        return answer(store_failed(r.error()));
      HttpResponse res;
      res.status = 204;
      res.headers.emplace_back("Set-Cookie", session_cookie_header("", 0, tls_));
      return answer(mine(std::move(res)));
    }
  }
  if (route == "week" && get) {
    // A missing start goes to week_of as an empty string; any date it cannot read is a 400.
    const auto days = week_of(query_value(req.target, "start").value_or(""));
    if (!days) return answer(mine(refusal(400, "`start` must be a date YYYY-MM-DD")));
    auto members = store_.members();
    if (!members) return answer(store_failed(members.error()));
    // Sums from the week's first to last day, with client and category detail turned off.
    auto sums = store_.block_sums_between(days->front(), days->back(), SumDetail{.client = false, .category = false});
    if (!sums) return answer(store_failed(sums.error()));
    return answer(mine(json_response(200, week_view(*days, *members, *sums))));
  }
  if ((route == "clients-report" || route == "clients-report.csv") && get) {
    const std::string from = query_value(req.target, "from").value_or("");
    const std::string to = query_value(req.target, "to").value_or("");
    // period_days only checks the period; the store is then asked with the from and to strings as
    // given.
    if (auto days = period_days(from, to); !days) return answer(mine(refusal(400, days.error())));
    auto members = store_.members();
    if (!members) return answer(store_failed(members.error()));
    auto list = store_.client_list();
    if (!list) return answer(store_failed(list.error()));
    const bool csv = route == "clients-report.csv";
    // The CSV turns category detail off and the JSON report turns day detail off.
    auto sums = store_.block_sums_between(from, to, csv ? SumDetail{.category = false} : SumDetail{.day = false});
    if (!sums) return answer(store_failed(sums.error()));
    if (!csv) return answer(mine(json_response(200, clients_report(from, to, *members, *list, *sums))));
    HttpResponse res;
    res.content_type = "text/csv; charset=utf-8";
    res.headers.emplace_back("Content-Disposition",
                             "attachment; filename=\"orbanel-clientes-" + from + "-" + to + ".csv\"");
    // The rows are computed now; only their CSV text is made piece by piece as the connection
    // asks.
    res.next_piece = csv_pieces(invoice_rows(*members, *list, *sums));
    return answer(mine(std::move(res)));
  }
  if (route == "members") {
    if (get) {
      auto members = store_.members();
      if (!members) return answer(store_failed(members.error()));
      Json list = Json::array();
      for (const Member& m : *members) list.push_back(member_json(m));
      return answer(mine(json_response(200, list)));
    }
    if (post) {
      // The new member's body is read only after the session checks passed at the header.
      return with_body([this](const std::string& body) {
        auto j = object_body(body);
        if (!j) return refusal(400, j.error());
        auto name = text_field(*j, "name");
        if (!name) return refusal(400, name.error());
        auto role = text_field(*j, "role");
        // role must be exactly ROLE_ADMIN or ROLE_MEMBER; a missing or non-string role gets the
        // same message.
        if (!role || (*role != ROLE_ADMIN && *role != ROLE_MEMBER)) {
          return refusal(400, "`role` must be \"admin\" or \"member\"");
        }
        if (auto r = check_member_name(*name); !r) return refusal(400, "invalid name: " + r.error());
        // The device token is made here and stored only as its hash; this 201 answer is the only
        // place it is returned.
        const std::string token = new_device_token();
        auto added = store_.add_member(*name, *role, token_hash(token));
        // A taken name is the caller's 400; any other store refusal is a 500.
        if (!added && added.error().kind == StoreRefusal::name_taken) return refusal(400, added.error().text);
        if (!added) return store_failed(added.error().text);
        return json_response(201, Json{{"member", member_json(*added)}, {"token", token}});
      });
    }
  }
  // Two segments after the members prefix, the second "revoke", and a POST.
  if (auto parts = segments_after(path, "/console/api/members/", 2); parts && (*parts)[1] == "revoke" && post) {
    auto member = store_.member_by_id((*parts)[0]);
    if (!member) return answer(store_failed(member.error()));
    if (!*member) return answer(mine(refusal(404, "no such member")));
    // Revocation goes by the name found from the id; the member is read again afterwards, so the
    // answer shows the stored revoked state.
    if (auto r = store_.revoke_member((*member)->name); !r) return answer(store_failed(r.error()));
    auto after = store_.member_by_id((*parts)[0]);
    // A member gone between the revocation and the re-read is answered as a store failure.
    if (!after || !*after) return answer(store_failed(after ? "the member is gone" : after.error()));
    return answer(mine(json_response(200, Json{{"member", member_json(**after)}})));
  }
  if (route == "clients") {
    if (get) {
      auto list = store_.client_list();
      if (!list) return answer(store_failed(list.error()));
      return answer(mine(json_response(200, client_list_json(*list))));
    }
    if (post) {
      return with_body([this](const std::string& body) {
        // The id is always a new server-made one; an "id" in the body is never read.
        auto client = client_from_body(body, new_client_id());
        if (!client) return refusal(400, client.error());
        auto added = store_.add_client(*client);
        if (!added && added.error().kind == StoreRefusal::name_taken) return refusal(400, added.error().text);
        if (!added) return store_failed(added.error().text);
        return json_response(201, client_json(*added));
      });
    }
  }
  if (auto parts = segments_after(path, "/console/api/clients/", 1); parts && put) {
    // The id from the path is copied into the continuation, which runs after admit returns.
    return with_body([this, id = (*parts)[0]](const std::string& body) {
      auto client = client_from_body(body, id);
      if (!client) return refusal(400, client.error());
      auto changed = store_.update_client(*client);
      if (!changed && changed.error().kind == StoreRefusal::name_taken) return refusal(400, changed.error().text);
      if (!changed) return store_failed(changed.error().text);
      // An unknown id is found only after the body was read and checked, and gets a 404.
      if (!*changed) return refusal(404, "no such client");
      return json_response(200, client_json(**changed));
    });
  }
  // Archive and unarchive share one branch: the last segment sets the flag, true for "archive".
  if (auto parts = segments_after(path, "/console/api/clients/", 2);
      parts && post && ((*parts)[1] == "archive" || (*parts)[1] == "unarchive")) {
    auto changed = store_.set_client_archived((*parts)[0], (*parts)[1] == "archive");
    if (!changed) return answer(store_failed(changed.error()));
    if (!*changed) return answer(mine(refusal(404, "no such client")));
    return answer(mine(json_response(200, client_json(**changed))));
  }
  // Reached only by a signed-in administrator, since signed_in ran before any branch that could
  // fall through here.
  return answer(mine(refusal(404, "no such request")));
}

}  // namespace orbanel::server
