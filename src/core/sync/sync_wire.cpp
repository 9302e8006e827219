/*
 * Builds and reads the JSON exchanged with the sync server (the upload payload, the server's reply
 * and the agency client list) and the HTTP requests that carry them. Outgoing activities go
 * through to_wire, which strips fields by upload policy, then to_json and body_text, and
 * upload_batch posts them and parses the reply with parse_sync_response. fetch_client_list and
 * parse_client_list do the same for the list. The readers return the first fault as text naming
 * the field, and read_each prefixes it with the item's index. read_sync_payload reads a payload as
 * the server would, keeping activities whose figures fail, together with a reason.
 */
#include "core/base/json_read.h"
#include "core/sync/sync_wire.h"

#include <cmath>
#include <limits>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "core/net/http.h"

namespace orbanel {
namespace {

// The part every device request shares: the bearer token, an overall time limit and a cap on the
// reply body. Callers add the method, headers and body they need.
HttpRequest device_request(std::string url, const std::string& token, std::chrono::milliseconds limit,
                           std::size_t max_body) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer " + token}};
  r.total_timeout = limit;
  // The token goes to the configured server or nowhere: a redirect is a failure.
  r.follow_redirects = false;
  r.max_body_bytes = max_body;
  return r;
}

HttpRequest sync_request(const std::string& base_url, const std::string& token, std::string body,
                         std::chrono::milliseconds limit) {
  // Uploads and heartbeats both post to the /api/sync endpoint, with their replies capped at
  // SYNC_REPLY_BODY_LIMIT.
  HttpRequest r = device_request(sync_endpoint(base_url), token, limit, SYNC_REPLY_BODY_LIMIT);
  r.method = "POST";
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

Result<std::uint32_t> read_u32(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= MAX) return static_cast<std::uint32_t>(*it);
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= MAX) {
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  }
  return std::unexpected(std::string("invalid value for field `") + key + "`: " + it->dump() +
                         ", expected an integer from 0 to 4294967295");
}

using FieldResult = Result<void>;

FieldResult wrong_type(const char* key, const char* expected) {
  return std::unexpected(std::string("`") + key + "` must be " + expected);
}

// A required string. An absent key gives "missing `key`" and any other type gives "`key` must be a
// string". `out` is written only on success.
FieldResult read_text(const Json& j, const char* key, std::string& out) {
  const auto it = j.find(key);
  if (it == j.end()) return std::unexpected(std::string("missing `") + key + "`");
  if (!it->is_string()) return wrong_type(key, "a string");
  out = it->get<std::string>();
  return {};
}

// An absent key and null both leave `out` untouched, so the caller's empty optional stands.
FieldResult read_optional_text(const Json& j, const char* key, std::optional<std::string>& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return wrong_type(key, "a string or null");
  out = it->get<std::string>();
  return {};
}

FieldResult read_flag(const Json& j, const char* key, bool& out) {
  const auto it = j.find(key);
  if (it == j.end()) return std::unexpected(std::string("missing `") + key + "`");
  if (!it->is_boolean()) return wrong_type(key, "true or false");
  out = it->get<bool>();
  return {};
}

// A body as JSON, or a reason that quotes none of it. A number past what a double holds (1e400)
// is the sender's fault as much as a syntax error is.
Result<Json> parse_json_body(const std::string& body) { return parse_json(body); }

// The figures of an activity: read only once its shape is known to be right, so that a fault
// here concerns that activity alone.
FieldResult read_instant_figure(const Json& j, const char* key, Instant& out) {
  // The key is known to exist and hold a string, because read_wire_activity has already read it
  // with read_text. Without that, at and get_ref would throw.
  const auto parsed = parse_rfc3339(j.at(key).get_ref<const std::string&>());
  if (!parsed) return wrong_type(key, "an RFC 3339 date-time");
  out = parsed->utc;
  return {};
}

FieldResult read_duration_figure(const Json& d, std::int64_t& out) {
  constexpr auto MAX = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (!d.is_number_integer() || (d.is_number_unsigned() && d.get<std::uint64_t>() > MAX)) {
    return wrong_type("durationSeconds", "a 64-bit integer");
  }
  out = d.get<std::int64_t>();
  return {};
}

// Items are appended to `out`; when an item is not a string, the earlier items have already been
// pushed by the time the error returns.
FieldResult read_text_list(const Json& j, const char* key, std::vector<std::string>& out) {
  const auto it = j.find(key);
  if (it == j.end()) return std::unexpected(std::string("missing `") + key + "`");
  if (!it->is_array()) return wrong_type(key, "a list of strings");
  for (const Json& item : *it) {
    if (!item.is_string()) return wrong_type(key, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return {};
}

// The array under `key`, each item read by `read`; a fault names its item ("clients[3]: ...").
template <class T, class Read>
Result<std::vector<T>> read_each(const Json& object, const char* key, Read read) {
  // An absent key and a non-array give the same message. Every item must read, and the first
  // failure ends the whole list.
  const auto list = object.find(key);
  if (list == object.end() || !list->is_array()) return std::unexpected(std::string("`") + key + "` must be an array");
  std::vector<T> out;
  out.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto item = read((*list)[i]);
    // For example, a third client without a name gives "clients[2]: missing `name`", because the
    // index starts at 0.
    if (!item) return std::unexpected(std::string(key) + "[" + std::to_string(i) + "]: " + item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

// All six fields are required. The braced list evaluates every read, in order, before the loop
// checks them, so the first failure in list order is the one returned.
Result<Client> read_agency_client(const Json& j) {
  if (!j.is_object()) return std::unexpected(std::string("a client must be an object"));
  Client c;
  for (auto r : {read_text(j, "id", c.id), read_text(j, "name", c.name), read_text(j, "color", c.color),
                 read_text_list(j, "keywords", c.keywords), read_text_list(j, "urls", c.urls),
                 read_flag(j, "archived", c.archived)}) {
    if (!r) return std::unexpected(r.error());
  }
  // An empty id is refused, while an empty name, colour or keyword list passes here.
  if (c.id.empty()) return std::unexpected(std::string("`id` must not be empty"));
  // The page paints with it; a colour it cannot use is no reason to refuse the whole list.
  if (!is_hex_colour(c.color)) c.color = DEFAULT_CLIENT_COLOR;
  return c;
}

// An absent or null `rejected` gives an empty list. Anything else must be an array of objects,
// each with a string `id` and a string `reason`; extra keys are ignored. Any other shape gets one
// fixed message for the whole field.
Result<std::vector<RejectedActivity>> read_rejected(const Json& object) {
  std::vector<RejectedActivity> out;
  const auto it = object.find("rejected");
  if (it == object.end() || it->is_null()) return out;
  const std::string wrong =
      "invalid value for field `rejected`: expected a list of objects with a string `id` and a "
      "string `reason`";
  if (!it->is_array()) return std::unexpected(wrong);
  for (const Json& entry : *it) {
    if (!entry.is_object()) return std::unexpected(wrong);
    const auto id = entry.find("id");
    const auto reason = entry.find("reason");
    if (id == entry.end() || !id->is_string() || reason == entry.end() || !reason->is_string()) {
      return std::unexpected(wrong);
    }
    out.push_back(RejectedActivity{id->get<std::string>(), reason->get<std::string>()});
  }
  return out;
}

// A month with the instant something happened to it: {"month": text, <at_key>: RFC 3339}.
template <class Mark>
Result<Mark> read_month_mark(const Json& j, const char* at_key) {
  // Both text fields are read before the instant is parsed, so a missing month is reported ahead
  // of a bad timestamp. Only the parsed time's UTC instant is kept.
  if (!j.is_object()) return std::unexpected(std::string("a month must be an object"));
  Mark m;
  std::string at;
  for (auto r : {read_text(j, "month", m.month), read_text(j, at_key, at)}) {
    if (!r) return std::unexpected(r.error());
  }
  const auto parsed = parse_rfc3339(at);
  if (!parsed) return std::unexpected(wrong_type(at_key, "an RFC 3339 date-time").error());
  // ClosedMonth keeps the instant in closed_at, and MonthConfirmation keeps it in confirmed_at.
  if constexpr (std::is_same_v<Mark, ClosedMonth>) m.closed_at = parsed->utc;
  else m.confirmed_at = parsed->utc;
  return m;
}

Result<MonthConfirmation> read_confirmation(const Json& j) {
  return read_month_mark<MonthConfirmation>(j, "confirmedAt");
}

Result<ClosedMonth> read_closed_month(const Json& j) { return read_month_mark<ClosedMonth>(j, "closedAt"); }

// The message is relative; read_each adds the list name and index, as in "correctionsHandled[1]:
// must be a string".
Result<std::string> read_id(const Json& j) {
  if (!j.is_string()) return std::unexpected(std::string("must be a string"));
  return j.get<std::string>();
}

// A list the sender may leave out: absent or null is empty.
template <class T, class Read>
Result<std::vector<T>> read_optional_list(const Json& object, const char* key, Read read) {
  // An absent key and null both give an empty list; any other value goes to read_each, which
  // refuses a non-array.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::vector<T>{};
  return read_each<T>(object, key, read);
}

template <class T>
void put_list(Json& j, const char* key, const std::vector<T>& items) {
  // An empty list is left out of the object rather than written as []; readers treat its absence
  // as empty through read_optional_list.
  if (!items.empty()) j[key] = to_json(items);
}

void put_texts(Json& j, const char* key, const std::vector<std::string>& items) {
  if (!items.empty()) j[key] = items;
}

}  // namespace

// Upload policy acts in three levels. full_titles sends the activity unchanged. Any other policy
// clears the window title, URL and custom label, and nothing also clears the app name. For
// example, under nothing, an activity titled "report.docx" goes up with both its app name and its
// title empty.
WireActivity to_wire(const Activity& a, UploadPolicy policy) {
  WireActivity w{a};
  if (policy == UploadPolicy::full_titles) return w;
  // A label the member typed can say as much as a title.
  w.activity.window_title.clear();
  w.activity.url.reset();
  w.activity.custom_label.reset();
  if (policy == UploadPolicy::nothing) w.activity.app_name.clear();
  return w;
}

SyncPayload make_payload(const std::string& os_name, const std::vector<Activity>& batch, UploadPolicy policy) {
  // The correction and confirmation lists start empty; run_sync_pass fills them after this call.
  SyncPayload p{APP_VERSION, os_name, {}, {}, {}};
  p.activities.reserve(batch.size());
  for (const Activity& a : batch) p.activities.push_back(to_wire(a, policy));
  return p;
}

// The synced flag and the server refusal are removed from the outgoing object. A non-finite
// confidence is written as null, because JSON has no NaN.
Json to_json(const WireActivity& w) {
  Json j = to_json(w.activity);
  j.erase("synced");
  j.erase("serverRefusal");
  if (!std::isfinite(w.activity.confidence_score)) j["confidenceScore"] = nullptr;
  return j;
}

Json to_json(const SyncPayload& p) {
  Json j = Json::object();
  // These key names must match those read_sync_payload requires.
  j["appVersion"] = p.app_version;
  j["osVersion"] = p.os_version;
  Json list = Json::array();
  for (const WireActivity& a : p.activities) list.push_back(to_json(a));
  j["activities"] = std::move(list);
  put_list(j, "dayCorrections", p.corrections);
  put_list(j, "monthConfirmations", p.confirmations);
  return j;
}

std::string body_text(const SyncPayload& p) {
  // A window title with broken UTF-8 must not stop the upload of the whole batch.
  return to_json(p).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reads in two stages. Shape faults (a missing or mistyped field, an empty id, a non-number
// duration, a bad confidence) fail the whole call. Timestamps that are not RFC 3339, or a duration
// that is not an int64, only set `unreadable`, so the caller still has the activity's id.
Result<ReceivedActivity> read_wire_activity(const Json& j) {
  if (!j.is_object()) return std::unexpected(std::string("an activity must be an object"));
  Activity a;
  std::string start_text, end_text;
  for (auto r :
       {read_text(j, "id", a.id), read_text(j, "timestampStart", start_text), read_text(j, "timestampEnd", end_text)}) {
    if (!r) return std::unexpected(r.error());
  }
  if (a.id.empty()) return std::unexpected(std::string("`id` must not be empty"));
  const auto duration = j.find("durationSeconds");
  if (duration == j.end()) return std::unexpected(std::string("missing `durationSeconds`"));
  // Only the type is checked here; whether the value is an integer that fits is left to
  // read_duration_figure, so 2.5 passes this step and is marked unreadable later.
  if (!duration->is_number()) return std::unexpected(std::string("`durationSeconds` must be a 64-bit integer"));
  for (auto r : {read_text(j, "appName", a.app_name), read_text(j, "windowTitle", a.window_title),
                 read_optional_text(j, "url", a.url), read_optional_text(j, "clientId", a.client_id),
                 read_optional_text(j, "projectId", a.project_id), read_optional_text(j, "category", a.category),
                 read_flag(j, "isIdle", a.is_idle), read_flag(j, "isMeeting", a.is_meeting),
                 read_flag(j, "manuallyCorrected", a.manually_corrected),
                 read_optional_text(j, "customLabel", a.custom_label)}) {
    if (!r) return std::unexpected(r.error());
  }
  // Null is how the sender writes a confidence it could not compute; NaN is the record's form.
  const auto confidence = j.find("confidenceScore");
  // An absent confidence and a null one both become NaN.
  if (confidence == j.end() || confidence->is_null()) {
    a.confidence_score = std::numeric_limits<double>::quiet_NaN();
  } else if (confidence->is_number()) {
    a.confidence_score = confidence->get<double>();
  } else {
    return std::unexpected(std::string("`confidenceScore` must be a number or null"));
  }
  ReceivedActivity received{WireActivity{std::move(a)}, std::nullopt};
  Activity& read = received.wire.activity;
  // The braced list evaluates all three figures; the loop then keeps only the first failure's
  // message in `unreadable`.
  for (auto r : {read_instant_figure(j, "timestampStart", read.timestamp_start),
                 read_instant_figure(j, "timestampEnd", read.timestamp_end),
                 read_duration_figure(*duration, read.duration_seconds)}) {
    if (!r) {
      received.unreadable = r.error();
      break;
    }
  }
  return received;
}

// The strict form: an unreadable figure becomes an error, just like a shape fault.
Result<WireActivity> wire_activity_from_json(const Json& j) {
  auto read = read_wire_activity(j);
  if (!read) return std::unexpected(read.error());
  if (read->unreadable) return std::unexpected(*read->unreadable);
  return std::move(read->wire);
}

// The top-level appVersion and osVersion strings are required and `activities` must be an array,
// while the correction and confirmation lists may be absent or null.
Result<ReceivedPayload> read_sync_payload(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected(std::string("the body must be a JSON object"));
  ReceivedPayload p;
  for (auto r : {read_text(*j, "appVersion", p.app_version), read_text(*j, "osVersion", p.os_version)}) {
    if (!r) return std::unexpected(r.error());
  }
  auto activities = read_each<ReceivedActivity>(*j, "activities", read_wire_activity);
  if (!activities) return std::unexpected(activities.error());
  p.activities = std::move(*activities);
  auto corrections = read_optional_list<DayCorrection>(*j, "dayCorrections", day_correction_from_json);
  if (!corrections) return std::unexpected(corrections.error());
  p.corrections = std::move(*corrections);
  auto confirmations = read_optional_list<MonthConfirmation>(*j, "monthConfirmations", read_confirmation);
  if (!confirmations) return std::unexpected(confirmations.error());
  p.confirmations = std::move(*confirmations);
  return p;
}

// The strict counterpart of read_sync_payload: the first unreadable activity fails the whole body,
// for example with "activities[4]: `durationSeconds` must be a 64-bit integer".
Result<SyncPayload> parse_sync_payload(const std::string& body) {
  auto read = read_sync_payload(body);
  if (!read) return std::unexpected(read.error());
  SyncPayload p{std::move(read->app_version),
                std::move(read->os_version),
                {},
                std::move(read->corrections),
                std::move(read->confirmations)};
  p.activities.reserve(read->activities.size());
  for (std::size_t i = 0; i < read->activities.size(); ++i) {
    ReceivedActivity& a = read->activities[i];
    if (a.unreadable) return std::unexpected("activities[" + std::to_string(i) + "]: " + *a.unreadable);
    p.activities.push_back(std::move(a.wire));
  }
  return p;
}

// Writes a reply in the shape parse_sync_response reads. received and accepted are always written,
// rejected and the handled lists only when they are non-empty, and closedMonths whenever the
// optional holds a value, empty or not.
Json to_json(const SyncResponse& r) {
  Json j{{"received", r.received}, {"accepted", r.accepted}};
  if (!r.rejected.empty()) {
    Json list = Json::array();
    for (const RejectedActivity& x : r.rejected) list.push_back(Json{{"id", x.id}, {"reason", x.reason}});
    j["rejected"] = std::move(list);
  }
  put_texts(j, "correctionsHandled", r.corrections_handled);
  put_texts(j, "confirmationsHandled", r.confirmations_handled);
  if (r.closed_months) j["closedMonths"] = to_json(*r.closed_months);
  return j;
}

// received and accepted must be integers from 0 to 2^32-1; the other fields may be absent or null.
// closed_months stays empty only when closedMonths is absent or null, which leaves the store's
// closed months as they are; a present empty array yields an empty list.
Result<SyncResponse> parse_sync_response(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& j = *parsed;
  if (!j.is_object()) return std::unexpected("expected an object, found " + std::string(j.type_name()));
  auto received = read_u32(j, "received");
  if (!received) return std::unexpected(received.error());
  auto accepted = read_u32(j, "accepted");
  if (!accepted) return std::unexpected(accepted.error());
  auto rejected = read_rejected(j);
  if (!rejected) return std::unexpected(rejected.error());
  SyncResponse out{*received, *accepted, std::move(*rejected), {}, {}, std::nullopt};
  auto corrections = read_optional_list<std::string>(j, "correctionsHandled", read_id);
  if (!corrections) return std::unexpected(corrections.error());
  out.corrections_handled = std::move(*corrections);
  auto confirmations = read_optional_list<std::string>(j, "confirmationsHandled", read_id);
  if (!confirmations) return std::unexpected(confirmations.error());
  out.confirmations_handled = std::move(*confirmations);
  // contains is checked first because the const operator[] requires the key to exist.
  if (j.contains("closedMonths") && !j["closedMonths"].is_null()) {
    auto closed = read_each<ClosedMonth>(j, "closedMonths", read_closed_month);
    if (!closed) return std::unexpected(closed.error());
    out.closed_months = std::move(*closed);
  }
  return out;
}

std::string sync_endpoint(const std::string& base_url) { return join_url(base_url, "/api/sync"); }

// Errors carry a prefix by kind: the client check's own text, "send: " for a transport failure,
// "http <status>: <excerpt>" for any status outside 200 to 299, and "decode: " for a body that
// does not parse.
Result<SyncResponse> upload_batch(const std::string& base_url, const std::string& token, const SyncPayload& payload,
                                  std::chrono::milliseconds limit) {
  if (auto ready = http_client_ready(); !ready) return std::unexpected(ready.error());
  auto response = http_request(sync_request(base_url, token, body_text(payload), limit));
  if (!response) return std::unexpected("send: " + response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("http " + status_text(*response) + ": " + excerpt(response->text()));
  }
  auto parsed = parse_sync_response(response->body);
  if (!parsed) return std::unexpected("decode: " + excerpt(parsed.error()));
  return *parsed;
}

// A heartbeat is an upload with no activities. It fails only when the request cannot be made, so
// any HTTP status counts as answered and the reply body is not read.
Result<void> send_heartbeat(const std::string& base_url, const std::string& token, const std::string& os_name,
                            std::chrono::milliseconds limit) {
  const SyncPayload empty{APP_VERSION, os_name, {}, {}, {}};
  auto response = http_request(sync_request(base_url, token, body_text(empty), limit));
  if (!response) return std::unexpected("heartbeat: " + response.error());
  return {};
}

// Writes every key read_agency_client requires, so a list written by client_list_json reads back
// through parse_client_list.
Json agency_client_json(const Client& c) {
  return Json{{"id", c.id},     {"name", c.name},        {"color", c.color}, {"keywords", c.keywords},
              {"urls", c.urls}, {"archived", c.archived}};
}

Json client_list_json(const AgencyClientList& list) {
  Json clients = Json::array();
  for (const Client& c : list.clients) clients.push_back(agency_client_json(c));
  return Json{{"version", list.version}, {"clients", std::move(clients)}};
}

Result<AgencyClientList> parse_client_list(const std::string& body) {
  auto j = parse_json_body(body);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return std::unexpected("expected an object, found " + std::string(j->type_name()));
  AgencyClientList list;
  const auto version = j->find("version");
  if (version == j->end()) return std::unexpected(std::string("missing `version`"));
  // The version goes through the same int64 check as durationSeconds, and that check's message is
  // replaced with one naming `version`.
  if (!read_duration_figure(*version, list.version)) {
    return std::unexpected(std::string("`version` must be a 64-bit integer"));
  }
  auto clients = read_each<Client>(*j, "clients", read_agency_client);
  if (!clients) return std::unexpected(clients.error());
  list.clients = std::move(*clients);
  return list;
}

std::string clients_endpoint(const std::string& base_url) { return join_url(base_url, "/api/clients"); }

// `since` is the version held, sent as ?since=N. A 304 returns an empty optional, meaning the held
// list stands; a 2xx body must parse as a complete list. The error prefixes match upload_batch's,
// and refresh_client_list uses the part before ": " as the failure kind, so a 404 gives the kind
// "http 404 Not Found".
Result<std::optional<AgencyClientList>> fetch_client_list(const std::string& base_url, const std::string& token,
                                                          std::optional<std::int64_t> since,
                                                          std::chrono::milliseconds limit) {
  if (auto ready = http_client_ready(); !ready) return std::unexpected(ready.error());
  std::string url = clients_endpoint(base_url);
  if (since) url += "?since=" + std::to_string(*since);
  auto response = http_request(device_request(std::move(url), token, limit, CLIENT_LIST_BODY_LIMIT));
  if (!response) return std::unexpected("send: " + response.error());
  // The 304 check comes before the 2xx range check, which would otherwise treat it as a failure.
  if (response->status == 304) return std::nullopt;
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("http " + status_text(*response) + ": " + excerpt(response->text()));
  }
  auto parsed = parse_client_list(response->body);
  if (!parsed) return std::unexpected("decode: " + excerpt(parsed.error()));
  return std::optional<AgencyClientList>(std::move(*parsed));
}

}  // namespace orbanel
