/*
 * Reads the agency's two Notion databases and turns their pages into task and deliverable records.
 * fetch_notion_database posts an empty query to the source that notion_source picks: a
 * process-wide override set under a mutex, or else the agency configuration. The reply must have a
 * 2xx status and parse as JSON. tasks_from_reply and deliverables_from_reply then pass each entry
 * of the reply's `results` to map_task or map_deliverable. Those read fixed property names through
 * lookups that accept null, so a missing or mistyped property becomes a default value, not an
 * error.
 */
#include "core/base/json_read.h"
#include "core/tasks/notion_client.h"

#include <mutex>
#include <utility>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/config/agency_config.h"
#include "core/net/http.h"

namespace orbanel {

// A missing date is written as JSON null, so the "date" key is present in every task's JSON.
Json to_json(const NotionTask& t) {
  return Json{{"id", t.id},
              {"title", t.title},
              {"status", t.status},
              {"priority", t.priority},
              {"date", t.date ? Json(*t.date) : Json(nullptr)},
              {"service", t.service},
              {"url", t.url}};
}

// As with a task's date, an absent due date goes out as null under "dueDate" rather than being
// left out.
Json to_json(const NotionDeliverable& d) {
  return Json{{"id", d.id},
              {"title", d.title},
              {"status", d.status},
              {"stage", d.stage},
              {"project", d.project},
              {"dueDate", d.due_date ? Json(*d.due_date) : Json(nullptr)},
              {"priority", d.priority},
              {"url", d.url}};
}

namespace {

// Guards source_override, which set_notion_source writes and notion_source reads, possibly from
// different threads.
std::mutex source_mutex;
std::optional<NotionSource> source_override;

// Built afresh from agency_config() on each call while no override is set.
NotionSource agency_source() {
  const auto& config = agency_config();
  return NotionSource{config.notion_api_base, config.notion_tasks_database_id, config.notion_deliverables_database_id};
}

// The member `key` of `value`, or nullptr when `value` is not an object or has no such member.
const Json* member(const Json* value, const char* key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// A null pointer or a value that is not a string gives nothing, so a number or null under a key
// that should hold text reads as missing.
std::optional<std::string> string_at(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// properties → name → kind → field, as a string; a property of another kind reads as missing.
std::optional<std::string> property_text(const Json& page, const char* name, const char* kind, const char* field) {
  // Each member call passes nullptr on when its level is absent or not an object, so one missing
  // step anywhere gives nullopt with no checks in between; a "Fecha" property whose "date" is null
  // gives member(nullptr, "start"), then nullptr, then nullopt.
  return string_at(member(member(member(member(&page, "properties"), name), kind), field));
}

// A missing or non-string key gives the empty string, so id and url are never absent in a record,
// only blank.
std::string page_text(const Json& page, const char* key) { return string_at(member(&page, key)).value_or(""); }

// Only the first segment of a rich-text title counts; an empty one means the page has no title.
std::optional<std::string> page_title(const Json& page) {
  // The title is looked up under the fixed property name "Nombre"; if a database's title column
  // has another name, no page has a title, and every page is then dropped.
  const Json* segments = member(member(member(&page, "properties"), "Nombre"), "title");
  if (segments == nullptr || !segments->is_array() || segments->empty()) return std::nullopt;
  auto text = string_at(member(&(*segments)[0], "plain_text"));
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Joins the names of the "Servicio QZ" options with ", " in their order; an option without a
// string name is skipped and leaves no empty slot, so [{name:"SEO"},{},{name:"Ads"}] gives "SEO,
// Ads". The result is empty when the property is absent.
std::string services(const Json& page) {
  const Json* options = member(member(member(&page, "properties"), "Servicio QZ"), "multi_select");
  std::string joined;
  if (options == nullptr || !options->is_array()) return joined;
  for (const auto& option : *options) {
    auto name = string_at(member(&option, "name"));
    if (!name) continue;
    if (!joined.empty()) joined += ", ";
    joined += *name;
  }
  return joined;
}

// Pages that `map` turns down are left out, so the result can be shorter than `results`, with
// order kept.
template <class Record, class Map>
std::vector<Record> records_from_reply(const Json& reply, Map map) {
  std::vector<Record> records;
  const Json* results = member(&reply, "results");
  if (results == nullptr || !results->is_array()) return records;
  for (const auto& page : *results) {
    if (auto record = map(page)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

NotionSource notion_source() {
  std::lock_guard lock(source_mutex);
  return source_override ? *source_override : agency_source();
}

void set_notion_source(std::optional<NotionSource> source) {
  std::lock_guard lock(source_mutex);
  source_override = std::move(source);
}

Result<Json> fetch_notion_database(const std::string& api_key, const std::string& database_id) {
  const NotionSource source = notion_source();
  HttpRequest request;
  request.method = "POST";
  // The body "{}" asks for the query with no filter or sort, and only this one reply is read, so
  // only the first page of results is used.
  request.url = source.api_base + "/v1/databases/" + database_id + "/query";
  request.headers = {
      {"Authorization", "Bearer " + api_key}, {"Notion-Version", "2022-06-28"}, {"Content-Type", "application/json"}};
  request.body = "{}";
  // No overall time limit is set. A transfer that makes no progress for the source's stall_limit
  // is abandoned, and the body read is capped at NOTION_REPLY_BODY_LIMIT.
  request.total_timeout = std::chrono::milliseconds{0};
  request.low_speed_time = source.stall_limit;
  request.max_body_bytes = NOTION_REPLY_BODY_LIMIT;

  auto response = http_request(request);
  // A request that could not complete gets this prefix, which keeps it apart from the status error
  // below.
  if (!response) return std::unexpected("Notion API error: " + response.error());
  // Every status outside 200–299, redirects included, is an error that carries the status and an
  // excerpt of the body.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Notion API returned " + status_text(*response) + " \u2014 " + excerpt(response->text()));
  }
  auto parsed = parse_json(response->body);
  if (!parsed) return std::unexpected("Failed to parse Notion response: " + parsed.error());
  return parsed;
}

// A page without a non-empty title gives no task. Otherwise status falls back to "Sin empezar" and
// priority to "Normal"; date stays empty when "Fecha" is missing or not a date property.
std::optional<NotionTask> map_task(const Json& page) {
  auto title = page_title(page);
  if (!title) return std::nullopt;
  return NotionTask{
      .id = page_text(page, "id"),
      .title = std::move(*title),
      .status = property_text(page, "Estado 1", "status", "name").value_or("Sin empezar"),
      .priority = property_text(page, "Prioridad pu", "status", "name").value_or("Normal"),
      .date = property_text(page, "Fecha", "date", "start"),
      .service = services(page),
      .url = page_text(page, "url"),
  };
}

// Follows the same title rule as map_task. A missing status becomes "Pendiente", and a missing
// stage, project or priority becomes blank.
std::optional<NotionDeliverable> map_deliverable(const Json& page) {
  auto title = page_title(page);
  if (!title) return std::nullopt;
  return NotionDeliverable{
      .id = page_text(page, "id"),
      .title = std::move(*title),
      .status = property_text(page, "Estado", "status", "name").value_or("Pendiente"),
      .stage = property_text(page, "Etapa", "select", "name").value_or(""),
      .project = property_text(page, "Proyecto", "select", "name").value_or(""),
      .due_date = property_text(page, "Fecha de Entrega", "date", "start"),
      .priority = property_text(page, "Prioridad", "status", "name").value_or(""),
      .url = page_text(page, "url"),
  };
}

std::vector<NotionTask> tasks_from_reply(const Json& reply) { return records_from_reply<NotionTask>(reply, map_task); }

std::vector<NotionDeliverable> deliverables_from_reply(const Json& reply) {
  return records_from_reply<NotionDeliverable>(reply, map_deliverable);
}

}  // namespace orbanel
