// The task board's reading of the agency's two Notion databases: the query request, how its
// reply is judged, and how each returned page becomes a task or a deliverable record.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel {

struct NotionTask {
  std::string id;
  std::string title;
  std::string status;
  std::string priority;
  std::optional<std::string> date;
  std::string service;
  std::string url;
  bool operator==(const NotionTask&) const = default;
};

struct NotionDeliverable {
  std::string id;
  std::string title;
  std::string status;
  std::string stage;
  std::string project;
  std::optional<std::string> due_date;
  std::string priority;
  std::string url;
  bool operator==(const NotionDeliverable&) const = default;
};

[[nodiscard]] Json to_json(const NotionTask& t);
[[nodiscard]] Json to_json(const NotionDeliverable& d);

// The most of one query's reply that is read: a page of up to a hundred rows with their
// properties is a few megabytes at most.
inline constexpr std::size_t NOTION_REPLY_BODY_LIMIT = std::size_t{32} << 20;

// Where the databases are read from. The agency's values unless a test points elsewhere.
struct NotionSource {
  std::string api_base;
  std::string tasks_database_id;
  std::string deliverables_database_id;
  // A query may take as long as a large workspace needs, but one whose transfer makes no
  // progress at all for this long has stalled and is abandoned.
  std::chrono::seconds stall_limit{60};
};
[[nodiscard]] NotionSource notion_source();
// Replaces the source for the whole process; nullopt restores the agency's values.
void set_notion_source(std::optional<NotionSource> source);

// One query of a database (first page of results only), with the current source.
// Error texts: "Notion API error: ...", "Notion API returned <status> — <body>",
// "Failed to parse Notion response: ...".
[[nodiscard]] Result<Json> fetch_notion_database(const std::string& api_key, const std::string& database_id);

// One page of a reply; nothing when its title is missing or empty.
[[nodiscard]] std::optional<NotionTask> map_task(const Json& page);
[[nodiscard]] std::optional<NotionDeliverable> map_deliverable(const Json& page);

// The records of a reply's `results`, in order; none when `results` is not an array.
[[nodiscard]] std::vector<NotionTask> tasks_from_reply(const Json& reply);
[[nodiscard]] std::vector<NotionDeliverable> deliverables_from_reply(const Json& reply);

}  // namespace orbanel
