/*
 * Turns the records into their JSON forms, with camelCase keys in a fixed order and absent
 * optionals as null. It also maps upload policies to and from their names, accumulates block
 * durations into a FiguresTally, and reads and writes stored string lists. A tally adds each block
 * into running totals and into short client and category lists found by linear search. Only when
 * results are read are the lists sorted, largest time first, so the output never depends on the
 * order the blocks were read in.
 */
#include "core/base/json_read.h"
#include "core/records/records.h"

#include <algorithm>
#include <cctype>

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
  j["serverRefusal"] = optional_text(a.server_refusal);
  return j;
}

// Accepts only "#" plus 3 or 6 hex digits in either case: "#abc" and "#A1b2C3" pass, "#12345" and
// "abc123" do not.
bool is_hex_colour(std::string_view s) {
  if (s.size() != 4 && s.size() != 7) return false;
  if (s[0] != '#') return false;
  for (char c : s.substr(1)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Json to_json(const Client& c) {
  Json j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["keywords"] = c.keywords;
  j["urls"] = c.urls;
  j["color"] = c.color;
  j["projectIds"] = c.project_ids;
  j["archived"] = c.archived;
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
  // These go through the vector overload of to_json in records.h, which yields JSON arrays.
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

// A day summary carries only its total, its productive time and its top clients, so it does not
// use put_figures.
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

Json to_json(const PrivateRule& r) {
  Json j;
  j["kind"] = r.kind;
  j["text"] = r.text;
  return j;
}

// full_titles breaks out to the shared return, so any value outside the enum also maps to
// "titles".
std::string_view upload_policy_name(UploadPolicy p) {
  switch (p) {
    case UploadPolicy::app_only: return "app";
    case UploadPolicy::nothing: return "none";
    case UploadPolicy::full_titles: break;
  }
  return "titles";
}

std::optional<UploadPolicy> upload_policy_from_name(std::string_view name) {
  // Tries each policy's name in turn, so the names are written in one place only. An unknown name
  // such as "all" gives nothing.
  for (UploadPolicy p : {UploadPolicy::full_titles, UploadPolicy::app_only, UploadPolicy::nothing}) {
    if (upload_policy_name(p) == name) return p;
  }
  return std::nullopt;
}

namespace {

// `Probe` lets a string_view key be compared against stored strings; it is converted to `Key` only
// when a new entry is added.
template <class Key, class Probe>
void add_seconds(std::vector<std::pair<Key, std::int64_t>>& list, const Probe& key, std::int64_t seconds) {
  for (auto& entry : list) {
    if (entry.first == key) {
      entry.second += seconds;
      return;
    }
  }
  list.emplace_back(Key(key), seconds);
}

template <class Key>
std::vector<std::pair<Key, std::int64_t>> largest_first(std::vector<std::pair<Key, std::int64_t>> list) {
  // Equal times fall back to key order; nullopt sorts before any value. For example, c:90, b:60,
  // a:60 comes out as c, a, b.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return list;
}

}  // namespace

// Idle time only feeds `idle_` and returns before the lists, so it is in neither list. A meeting
// is never tested for the private category, so a private meeting still counts as meeting time. A
// block with no category is productive.
void FiguresTally::add_counted(std::int64_t seconds, bool is_idle, bool is_meeting,
                               std::optional<std::string_view> client_id, std::optional<std::string_view> category) {
  has_blocks_ = true;
  if (is_idle) {
    idle_ += seconds;
    return;
  }
  total_ += seconds;
  if (is_meeting) meeting_ += seconds;
  // What was done in a private window is nobody's to judge: worked, but not productive.
  else if (category != std::optional<std::string_view>(PRIVATE_CATEGORY)) productive_ += seconds;
  if (client_id) add_seconds(clients_, *client_id, seconds);
  add_seconds(categories_, category, seconds);
}

// Entries are merged through add_seconds, so a client present in both tallies ends up as one
// summed entry.
void FiguresTally::add(const FiguresTally& other) {
  has_blocks_ = has_blocks_ || other.has_blocks_;
  total_ += other.total_;
  productive_ += other.productive_;
  meeting_ += other.meeting_;
  idle_ += other.idle_;
  for (const auto& [id, seconds] : other.clients_) add_seconds(clients_, id, seconds);
  for (const auto& [category, seconds] : other.categories_) add_seconds(categories_, category, seconds);
}

// The list is sorted before `limit` is applied, so the largest clients are the ones kept. A name
// is found by a linear search in `clients`.
std::vector<ClientTime> FiguresTally::client_times(const std::vector<Client>& clients, std::size_t limit) const {
  std::vector<ClientTime> out;
  for (const auto& [id, seconds] : largest_first(clients_)) {
    if (out.size() >= limit) break;
    const std::string& wanted = id;  // clang 14 cannot capture a structured binding
    const auto it = std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.id == wanted; });
    if (it == clients.end()) {
      out.push_back(ClientTime{id, "", seconds, DEFAULT_CLIENT_COLOR});
    } else {
      // A known client with an empty colour also gets the default colour.
      out.push_back(ClientTime{id, it->name, seconds, it->color.empty() ? DEFAULT_CLIENT_COLOR : it->color});
    }
  }
  return out;
}

std::vector<CategoryTime> FiguresTally::category_times() const {
  std::vector<CategoryTime> out;
  for (const auto& [category, seconds] : largest_first(categories_))
    out.push_back(CategoryTime{category.value_or(UNKNOWN_CATEGORY), seconds});
  return out;
}

// Text that fails to parse, and a single non-string item in the array, both give an empty list
// rather than a partial one.
std::vector<std::string> parse_string_list(std::string_view text) {
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  out.reserve(parsed->size());
  for (const auto& item : *parsed) {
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
