#include "core/sync/sync_wire.h"

#include <cmath>
#include <limits>

#include "core/config/app_identity.h"
#include "core/net/http.h"
#include "platform/platform.h"

namespace orbanel {
namespace {

HttpRequest sync_request(const std::string& base_url, const std::string& token, std::string body,
                         std::chrono::milliseconds limit) {
  HttpRequest r;
  r.method = "POST";
  r.url = sync_endpoint(base_url);
  r.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.total_timeout = limit;
  return r;
}

std::expected<std::uint32_t, std::string> read_u32(const Json& object, const char* key) {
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

}  // namespace

WireActivity to_wire(const Activity& a) { return WireActivity{a}; }

SyncPayload make_payload(const std::vector<Activity>& batch) {
  SyncPayload p{APP_VERSION, platform().os_name(), {}};
  p.activities.reserve(batch.size());
  for (const Activity& a : batch) p.activities.push_back(to_wire(a));
  return p;
}

Json to_json(const WireActivity& w) {
  Json j = to_json(w.activity);
  j.erase("synced");
  if (!std::isfinite(w.activity.confidence_score)) j["confidenceScore"] = nullptr;
  return j;
}

Json to_json(const SyncPayload& p) {
  Json j = Json::object();
  j["appVersion"] = p.app_version;
  j["osVersion"] = p.os_version;
  Json list = Json::array();
  for (const WireActivity& a : p.activities) list.push_back(to_json(a));
  j["activities"] = std::move(list);
  return j;
}

std::string body_text(const SyncPayload& p) {
  // A window title with broken UTF-8 must not stop the upload of the whole batch.
  return to_json(p).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<SyncResponse, std::string> parse_sync_response(const std::string& body) {
  Json j;
  try {
    j = Json::parse(body);
  } catch (const Json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j.is_object()) return std::unexpected("expected an object, found " + std::string(j.type_name()));
  auto received = read_u32(j, "received");
  if (!received) return std::unexpected(received.error());
  auto accepted = read_u32(j, "accepted");
  if (!accepted) return std::unexpected(accepted.error());
  return SyncResponse{*received, *accepted};
}

std::string sync_endpoint(const std::string& base_url) { return join_url(base_url, "/api/sync"); }

std::expected<SyncResponse, std::string> upload_batch(const std::string& base_url, const std::string& token,
                                                      const SyncPayload& payload, std::chrono::milliseconds limit) {
  if (auto ready = http_client_ready(); !ready) return std::unexpected(ready.error());
  auto response = http_request(sync_request(base_url, token, body_text(payload), limit));
  if (!response) return std::unexpected("send: " + response.error());
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("http " + status_text(*response) + ": " + response->text());
  }
  auto parsed = parse_sync_response(response->body);
  if (!parsed) return std::unexpected("decode: " + parsed.error());
  return *parsed;
}

std::expected<void, std::string> send_heartbeat(const std::string& base_url, const std::string& token,
                                                std::chrono::milliseconds limit) {
  const SyncPayload empty{APP_VERSION, platform().os_name(), {}};
  auto response = http_request(sync_request(base_url, token, body_text(empty), limit));
  if (!response) return std::unexpected("heartbeat: " + response.error());
  return {};
}

}  // namespace orbanel
