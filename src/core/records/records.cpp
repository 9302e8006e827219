#include "core/records/records.h"

namespace orbanel {
namespace {

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Json to_json(const Activity& a) {
  Json j;
  j["id"] = a.id;
  j["timestampStart"] = to_json_instant(a.timestamp_start);
  j["timestampEnd"] = to_json_instant(a.timestamp_end);
  j["durationSeconds"] = a.duration_seconds;
  j["appName"] = a.app_name;
  j["windowTitle"] = a.window_title;
  j["url"] = optional_text(a.url);
  j["clientId"] = optional_text(a.client_id);
  j["projectId"] = optional_text(a.project_id);
  j["category"] = optional_text(a.category);
  j["confidenceScore"] = a.confidence_score;
  j["isIdle"] = a.is_idle;
  j["isMeeting"] = a.is_meeting;
  j["synced"] = a.synced;
  j["manuallyCorrected"] = a.manually_corrected;
  j["customLabel"] = optional_text(a.custom_label);
  return j;
}

Json to_json(const Client& c) {
  Json j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["keywords"] = c.keywords;
  j["urls"] = c.urls;
  j["color"] = c.color;
  j["projectIds"] = c.project_ids;
  return j;
}

Json to_json(const ClientTime& c) {
  Json j;
  j["clientId"] = c.client_id;
  j["clientName"] = c.client_name;
  j["seconds"] = c.seconds;
  j["color"] = c.color;
  return j;
}

Json to_json(const CategoryTime& c) {
  Json j;
  j["category"] = c.category;
  j["seconds"] = c.seconds;
  return j;
}

namespace {

// A day's and a range's figures read the same on the wire.
template <class Summary>
void put_figures(Json& j, const Summary& s) {
  j["totalSeconds"] = s.total_seconds;
  j["productiveSeconds"] = s.productive_seconds;
  j["meetingSeconds"] = s.meeting_seconds;
  j["idleSeconds"] = s.idle_seconds;
  j["byClient"] = to_json(s.by_client);
  j["byCategory"] = to_json(s.by_category);
}

}  // namespace

Json to_json(const DailySummary& s) {
  Json j;
  j["date"] = s.date;
  put_figures(j, s);
  return j;
}

Json to_json(const DaySummary& s) {
  Json j;
  j["date"] = s.date;
  j["totalSeconds"] = s.total_seconds;
  j["productiveSeconds"] = s.productive_seconds;
  j["topClients"] = to_json(s.top_clients);
  return j;
}

Json to_json(const RangeSummary& s) {
  Json j;
  j["from"] = s.from;
  j["to"] = s.to;
  put_figures(j, s);
  return j;
}

Json to_json(const ScreenshotInfo& s) {
  Json j;
  j["path"] = s.path;
  j["timestamp"] = s.timestamp;
  j["filename"] = s.filename;
  return j;
}

std::vector<std::string> parse_string_list(std::string_view text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> out;
  out.reserve(parsed.size());
  for (const auto& item : parsed) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string string_list_text(const std::vector<std::string>& items) {
  // Invalid UTF-8 is replaced rather than thrown on: a keyword never fails a write.
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orbanel
