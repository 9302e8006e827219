#include "api/console_api.h"

#include <functional>
#include <memory>

#include "api/client_wire.h"
#include "console_figures.h"
#include "http/answers.h"
#include "http/body_fields.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// A streamed CSV piece: large enough that a month's file is a few dozen pieces.
constexpr std::size_t CSV_PIECE_BYTES = 64 * 1024;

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

Json client_json(const AgencyClient& c) { return agency_client_json(wire_client(c)); }

// A store's refusal of a name that is taken is the caller's mistake (400); anything else it
// says is the server's failure (500). The one place that tells the store's errors apart.
// A name another member or client has is the caller's to change; anything else is the store's fault.
HttpResponse store_refused(const StoreError& error) {
  if (error.kind == StoreRefusal::name_taken) return refusal(400, error.text);
  return store_failed(error.text);
}

// A client as the request's body writes it, checked.
Result<AgencyClient> client_from_body(const std::string& body, std::string id) {
  auto fields = read_fields(body, field::text{"name"}, field::text{"color"}, field::texts{"keywords"},
                            field::texts{"urls"});
  if (!fields) return std::unexpected(fields.error());
  auto& [name, color, keywords, urls] = *fields;
  AgencyClient c{std::move(id), std::move(name), std::move(color), std::move(keywords), std::move(urls), false};
  if (auto r = check_client(c); !r) return std::unexpected(r.error());
  return c;
}

// The CSV, made piece by piece from its sorted rows as the connection sends it.
std::function<std::string()> csv_pieces(std::vector<InvoiceRow> rows) {
  struct State {
    std::vector<InvoiceRow> rows;
    std::size_t next = 0;
    bool started = false;
  };
  auto state = std::make_shared<State>(State{std::move(rows)});
  return [state] {
    std::string piece;
    if (!state->started) {
      state->started = true;
      piece = invoice_csv_start();
    }
    while (state->next < state->rows.size() && piece.size() < CSV_PIECE_BYTES) {
      piece += invoice_csv_line(state->rows[state->next++]);
    }
    return piece;
  };
}

HttpResponse report(const RouteCall& call, bool csv) {
  const std::string from = query_value(call.request.target, "from").value_or("");
  const std::string to = query_value(call.request.target, "to").value_or("");
  if (auto days = period_days(from, to); !days) return refusal(400, days.error());
  ServerStore& store = call.server.store;
  auto members = store.members();
  if (!members) return store_failed(members.error());
  auto list = store.client_list();
  if (!list) return store_failed(list.error());
  auto sums = store.block_sums_between(from, to, csv ? SumDetail{.category = false} : SumDetail{.day = false});
  if (!sums) return store_failed(sums.error());
  if (!csv) return json_response(200, clients_report(from, to, *members, *list, *sums));
  HttpResponse res;
  res.content_type = "text/csv; charset=utf-8";
  res.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"orbanel-clientes-" + from + "-" + to + ".csv\"");
  res.next_piece = csv_pieces(invoice_rows(*members, *list, *sums));
  return res;
}

HttpResponse set_archived(const RouteCall& call, bool archived) {
  auto changed = call.server.store.set_client_archived(call.params[0], archived);
  if (!changed) return store_failed(changed.error());
  if (!*changed) return refusal(404, "no such client");
  return json_response(200, client_json(**changed));
}

}  // namespace

HttpResponse get_week(const RouteCall& call) {
  const auto days = week_of(query_value(call.request.target, "start").value_or(""));
  if (!days) return refusal(400, "`start` must be a date YYYY-MM-DD");
  ServerStore& store = call.server.store;
  auto members = store.members();
  if (!members) return store_failed(members.error());
  auto sums = store.block_sums_between(days->front(), days->back(), SumDetail{.client = false, .category = false});
  if (!sums) return store_failed(sums.error());
  return json_response(200, week_view(*days, *members, *sums));
}

HttpResponse get_clients_report(const RouteCall& call) { return report(call, false); }

HttpResponse get_clients_report_csv(const RouteCall& call) { return report(call, true); }

HttpResponse get_members(const RouteCall& call) {
  auto members = call.server.store.members();
  if (!members) return store_failed(members.error());
  Json list = Json::array();
  for (const Member& m : *members) list.push_back(member_json(m));
  return json_response(200, list);
}

HttpResponse add_member(const RouteCall& call) {
  auto j = object_body(call.body);
  if (!j) return refusal(400, j.error());
  auto fields = read_fields(*j, field::text{"name"});
  if (!fields) return refusal(400, fields.error());
  const auto& [name] = *fields;
  auto role = read_fields(*j, field::text{"role"});
  if (!role || (std::get<0>(*role) != ROLE_ADMIN && std::get<0>(*role) != ROLE_MEMBER)) {
    return refusal(400, "`role` must be \"admin\" or \"member\"");
  }
  if (auto r = check_member_name(name); !r) return refusal(400, "invalid name: " + r.error());
  const std::string token = new_device_token();
  auto added = call.server.store.add_member(name, std::get<0>(*role), token_hash(token));
  if (!added) return store_refused(added.error());
  return json_response(201, Json{{"member", member_json(*added)}, {"token", token}});
}

HttpResponse revoke_member(const RouteCall& call) {
  ServerStore& store = call.server.store;
  const std::string& id = call.params[0];
  auto member = store.member_by_id(id);
  if (!member) return store_failed(member.error());
  if (!*member) return refusal(404, "no such member");
  if (auto r = store.revoke_member((*member)->name); !r) return store_failed(r.error());
  auto after = store.member_by_id(id);
  if (!after || !*after) return store_failed(after ? "the member is gone" : after.error());
  return json_response(200, Json{{"member", member_json(**after)}});
}

HttpResponse get_console_clients(const RouteCall& call) {
  auto list = call.server.store.client_list();
  if (!list) return store_failed(list.error());
  return json_response(200, client_list_answer(*list));
}

HttpResponse add_client(const RouteCall& call) {
  auto client = client_from_body(call.body, new_client_id());
  if (!client) return refusal(400, client.error());
  auto added = call.server.store.add_client(*client);
  if (!added) return store_refused(added.error());
  return json_response(201, client_json(*added));
}

HttpResponse edit_client(const RouteCall& call) {
  auto client = client_from_body(call.body, call.params[0]);
  if (!client) return refusal(400, client.error());
  auto changed = call.server.store.update_client(*client);
  if (!changed) return store_refused(changed.error());
  if (!*changed) return refusal(404, "no such client");
  return json_response(200, client_json(**changed));
}

HttpResponse archive_client(const RouteCall& call) { return set_archived(call, true); }

HttpResponse unarchive_client(const RouteCall& call) { return set_archived(call, false); }

}  // namespace orbanel::server
