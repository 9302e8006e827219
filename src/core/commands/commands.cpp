#include <chrono>
#include <atomic>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <type_traits>

#include "core/assistant/assistant.h"
#include "core/base/clock.h"
#include "core/base/text_util.h"
#include "core/commands/command_table.h"
#include "core/mydata/my_data.h"
#include "core/store/store.h"
#include "core/tracking/meeting_signals.h"
#include "core/tasks/task_board.h"
#include "core/tracking/permissions.h"
#include "core/tracking/idle_question.h"
#include "core/tracking/private_windows.h"
#include "core/tracking/schedule.h"
#include "core/tracking/screenshots.h"
#include "core/sync/sync_pass.h"
#include "core/tracking/tracking_state.h"
#include "core/base/ids.h"
#include "core/records/work_month.h"

namespace orbanel {

namespace {

// An operation's answer as the page receives it: the record's JSON, null for nothing, or the
// operation's error text (the store's message, the task board's reason).
template <class T>
CommandResult answer_json(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_void_v<T>) return Json(nullptr);
  else return to_json(*r);
}

std::string today() { return local_date_text(app_clock().now()); }

// --- Tracking status and controls ---

CommandResult cmd_get_tracking_status(const CommandArgs& in) { return to_json(get_tracking_status(*in.store)); }

CommandResult cmd_pause_tracking(const CommandArgs&) {
  pause_tracking();
  return Json(nullptr);
}

CommandResult cmd_resume_tracking(const CommandArgs&) {
  resume_tracking();
  return Json(nullptr);
}

// A pause that ends by itself: "15m", "1h" or "tomorrow" (the next local midnight).
CommandResult cmd_pause_tracking_until(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"length"});
  if (!args) return std::unexpected(args.error());
  const auto& [length] = *args;
  static constexpr std::pair<std::string_view, PauseLength> LENGTHS[] = {
      {"15m", PauseLength::quarter_hour}, {"1h", PauseLength::hour}, {"tomorrow", PauseLength::until_tomorrow}};
  for (const auto& [name, value] : LENGTHS) {
    if (name != length) continue;
    pause_tracking_until(pause_end_after(value, app_clock().now()));
    return Json(nullptr);
  }
  return std::unexpected(arg_error(in, "length", "is not one of 15m, 1h, tomorrow"));
}

// --- Private windows ---

Json rules_json(std::span<const PrivateRule> rules) {
  Json list = Json::array();
  for (const PrivateRule& r : rules) list.push_back(to_json(r));
  return list;
}

CommandResult cmd_get_private_rules(const CommandArgs& in) {
  auto member = in.store->get_private_rules(PrivateRuleList::member);
  if (!member) return std::unexpected(member.error());
  auto agency = in.store->get_private_rules(PrivateRuleList::agency);
  if (!agency) return std::unexpected(agency.error());
  Json j;
  j["builtIn"] = rules_json(builtin_private_rules());
  j["member"] = rules_json(*member);
  j["agency"] = rules_json(*agency);
  return j;
}

// Refusals come in the member's language, as the page shows them.
CommandResult cmd_add_private_rule(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"kind"}, arg::text{"text"});
  if (!args) return std::unexpected(args.error());
  const auto& [kind, text] = *args;
  auto member = in.store->get_private_rules(PrivateRuleList::member);
  if (!member) return std::unexpected(member.error());
  auto rule = checked_private_rule(*member, PrivateRule{kind, text});
  if (!rule) return std::unexpected(rule.error());
  return answer_json(in.store->add_private_rule(*rule));
}

CommandResult cmd_remove_private_rule(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"kind"}, arg::text{"text"});
  if (!args) return std::unexpected(args.error());
  const auto& [kind, text] = *args;
  auto removed = in.store->remove_private_rule(PrivateRule{kind, text});
  if (!removed) return std::unexpected(removed.error());
  return Json(nullptr);
}

// --- My data ---

ExportProgress& export_progress() {
  static auto* progress = new ExportProgress;  // never destroyed: an export may still run at exit
  return *progress;
}

// The file the member chose in the save dialog: an absolute path to a ".zip" in a folder that
// exists.
CommandResult cmd_export_my_data(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"path"});
  if (!args) return std::unexpected(args.error());
  const auto& [text] = *args;
  const std::filesystem::path path(text);
  std::error_code ec;
  if (!path.is_absolute() || to_lower_utf8(path.extension().string()) != ".zip" ||
      !std::filesystem::is_directory(path.parent_path(), ec)) {
    return std::unexpected(arg_error(in, "path", "is not a .zip file in an existing folder"));
  }
  Json settings;
  settings["idleMinutes"] = in.store->idle_minutes();
  settings["screenshotIntervalMinutes"] = get_screenshot_interval();
  settings["workSchedule"] = to_json(get_work_schedule());
  auto rules = in.store->get_private_rules(PrivateRuleList::member);
  if (!rules) return std::unexpected(rules.error());
  settings["privateRules"] = rules_json(*rules);
  auto policy = in.store->upload_policy();
  if (!policy) return std::unexpected(policy.error());
  settings["uploadPolicy"] = upload_policy_name(*policy);
  return answer_json(export_my_data(*in.store, path, settings, export_progress()));
}

CommandResult cmd_get_export_progress(const CommandArgs&) {
  return Json{{"done", export_progress().done.load()}, {"total", export_progress().total.load()}};
}

// Returns how many activities went.
CommandResult cmd_erase_my_data(const CommandArgs& in) {
  std::filesystem::path dir;
  {
    std::lock_guard lock(SCREENSHOT_DIR.mutex);
    if (SCREENSHOT_DIR.value) dir = *SCREENSHOT_DIR.value;
  }
  auto removed = erase_my_data(*in.store, dir);
  if (!removed) return std::unexpected(removed.error());
  return Json(*removed);
}

// --- Meeting detection ---

CommandResult cmd_get_meeting_signals(const CommandArgs& in) {
  Json j;
  j["mic_active"] = is_microphone_in_use(*in.platform);  // the microphone is probed before the windows
  j["any_window_meeting"] = any_open_window_is_meeting(*in.platform);
  j["manual_override"] = MANUAL_MEETING.load();
  return j;
}

CommandResult cmd_set_meeting_override(const CommandArgs& in) {
  const auto args = read_args(in, arg::boolean{"active"});
  if (!args) return std::unexpected(args.error());
  const auto& [active] = *args;
  set_manual_meeting(active);
  return Json(nullptr);
}

CommandResult cmd_get_meeting_override(const CommandArgs&) { return Json(MANUAL_MEETING.load()); }

// --- Activities ---

// An optional `limit`: the page asks for a screenful first on opening, then for the whole day.
CommandResult cmd_get_today_activities(const CommandArgs& in) {
  const auto args = read_args(in, arg::integer_or_null{"limit", 1, std::numeric_limits<std::int64_t>::max()});
  if (!args) return std::unexpected(args.error());
  const auto& [limit] = *args;
  return answer_json(in.store->get_activities(today(), limit));
}

CommandResult cmd_get_activities_for_date(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"date"});
  if (!args) return std::unexpected(args.error());
  const auto& [date] = *args;
  return answer_json(in.store->get_activities(date));
}

CommandResult cmd_update_activity_label(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"id"}, arg::text{"label"});
  if (!args) return std::unexpected(args.error());
  const auto& [id, label] = *args;
  return answer_json(in.store->update_activity_label(id, label));
}

CommandResult cmd_update_activity_times(const CommandArgs& in) {
  // The store decides which instants and durations it takes.
  using any = std::numeric_limits<std::int64_t>;
  const auto args = read_args(in, arg::text{"id"}, arg::text{"start"}, arg::text{"end"},
                              arg::integer{"duration", any::min(), any::max()});
  if (!args) return std::unexpected(args.error());
  const auto& [id, start, end, duration] = *args;
  return answer_json(in.store->update_activity_times(id, start, end, duration));
}

// `clientId` null or "" sets the row back to no client; the key itself must be there, so that a
// misspelt key never clears a client.
CommandResult cmd_update_activity_client(const CommandArgs& in) {
  auto args = read_args(in, arg::text{"id"}, arg::nullable_text{"clientId"});
  if (!args) return std::unexpected(args.error());
  auto& [id, client_id] = *args;
  if (client_id && client_id->empty()) client_id.reset();
  return answer_json(in.store->update_activity_client(id, client_id));
}

// --- Summaries ---

CommandResult cmd_get_daily_summary(const CommandArgs& in) { return answer_json(in.store->get_daily_summary(today())); }

CommandResult cmd_get_month_summary(const CommandArgs& in) {
  const auto args = read_args(in, arg::integer{"year", INT32_MIN, INT32_MAX}, arg::uinteger{"month", UINT32_MAX});
  if (!args) return std::unexpected(args.error());
  const auto& [year, month] = *args;
  return answer_json(in.store->get_month_summary(static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month)));
}

// A week or a month of the Reports view. Both ends are dates and the run is at most a year, so
// one call on the bridge's thread never reads more than a year of rows.
CommandResult cmd_get_range_summary(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"from"}, arg::text{"to"});
  if (!args) return std::unexpected(args.error());
  const auto& [from, to] = *args;
  const auto first = parse_date_text(from);
  if (!first) return std::unexpected(arg_error(in, "from", "is not a date like 2025-03-14"));
  const auto last = parse_date_text(to);
  if (!last) return std::unexpected(arg_error(in, "to", "is not a date like 2025-03-14"));
  using namespace std::chrono;
  const auto day_of = [](const CivilDate& d) { return sys_days{year{d.year} / month{d.month} / day{d.day}}; };
  const auto days = (day_of(*last) - day_of(*first)).count() + 1;
  if (days < 1) return std::unexpected(arg_error(in, "to", "is before the start"));
  if (days > MAX_RANGE_DAYS) {
    return std::unexpected(
        arg_error(in, "to", "is more than " + std::to_string(MAX_RANGE_DAYS) + " days after the start"));
  }
  return answer_json(in.store->get_range_summary(from, to));
}

// --- Clients ---

CommandResult cmd_get_clients(const CommandArgs& in) { return answer_json(in.store->get_clients()); }

CommandResult cmd_add_client(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"name"}, arg::text_list{"keywords"}, arg::text{"color"});
  if (!args) return std::unexpected(args.error());
  const auto& [name, keywords, color] = *args;
  if (trimmed(name).empty()) return std::unexpected(arg_error(in, "name", "is empty"));
  if (!is_hex_colour(color)) return std::unexpected(arg_error(in, "color", "is not a colour like #1a2b3c"));
  return answer_json(in.store->add_client("client-" + new_row_id(), name, keywords, color));
}

// --- Work schedule ---

CommandResult cmd_get_work_schedule(const CommandArgs&) { return to_json(get_work_schedule()); }

CommandResult cmd_set_work_schedule(const CommandArgs& in) {
  const auto args = read_args(in, arg::value{"schedule"});
  if (!args) return std::unexpected(args.error());
  const auto& [value] = *args;
  auto schedule = work_schedule_from_json(*value);
  if (!schedule) return std::unexpected(arg_error(in, "schedule", schedule.error()));
  set_work_schedule(std::move(*schedule));
  return Json(nullptr);
}

CommandResult cmd_get_scheduled_hours_today(const CommandArgs&) { return Json(get_scheduled_hours_today()); }

// --- Idle threshold ---

CommandResult cmd_get_idle_minutes(const CommandArgs& in) { return Json(in.store->idle_minutes()); }

CommandResult cmd_set_idle_minutes(const CommandArgs& in) {
  const auto args = read_args(in, arg::integer{"minutes", MIN_IDLE_MINUTES, MAX_IDLE_MINUTES});
  if (!args) return std::unexpected(args.error());
  const auto& [minutes] = *args;
  return answer_json(in.store->set_idle_minutes(static_cast<int>(minutes)));
}

// --- Working-day record ---

// The time the member's schedule gives a date; a schedule ending before it starts gives none.
std::int64_t scheduled_seconds(const WorkSchedule& schedule, const std::string& date) {
  const auto civil = parse_date_text(date);
  const double hours = civil ? scheduled_hours_on(schedule, *civil) : 0.0;
  return static_cast<std::int64_t>(std::max(0.0, hours) * 3600.0);
}

// A day as "Mi jornada" shows it: the record, the time the schedule gives that day, and
// whether its month is closed.
Result<Json> work_day_json(Store& store, const std::string& date) {
  auto day = store.get_work_day(date);
  if (!day) return std::unexpected(day.error());
  auto closed = store.closed_months();
  if (!closed) return std::unexpected(closed.error());
  auto month = make_work_month(month_of(date), "", {{std::move(*day), scheduled_seconds(get_work_schedule(), date)}},
                               std::nullopt, std::nullopt);
  Json j = to_json(month.days.front());
  j["closed"] = !refuse_if_closed(date, *closed);
  return j;
}

Result<std::string> date_arg(const CommandArgs& in) {
  auto args = read_args(in, arg::text{"date"});
  if (!args) return std::unexpected(args.error());
  auto& [date] = *args;
  if (!parse_date_text(date)) return std::unexpected(arg_error(in, "date", "is not a date like 2025-03-14"));
  return std::move(date);
}

CommandResult cmd_get_work_day(const CommandArgs& in) {
  const auto date = date_arg(in);
  if (!date) return std::unexpected(date.error());
  return work_day_json(*in.store, *date);
}

// A change of the start, the end or a pause, with its reason: added over the day, never in
// place of what the day was. For a pause, `before` names the pause the member changes (or null
// to add one); the start and the end are recorded as the day had them.
CommandResult cmd_correct_work_day(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"date"}, arg::text{"field"}, arg::text{"reason"});
  if (!args) return std::unexpected(args.error());
  const auto& [date, field, reason] = *args;
  Json record = {{"id", new_row_id()},      {"date", date},
                 {"author", MEMBER_AUTHOR}, {"madeAt", to_json_instant(app_clock().now())},
                 {"field", field},          {"reason", reason}};
  record["before"] = in.args.value("before", Json(nullptr));
  record["after"] = in.args.value("after", Json(nullptr));
  auto correction = day_correction_from_json(record);
  if (!correction) return std::unexpected(arg_error(in, "correction", correction.error()));
  auto closed = in.store->closed_months();
  if (!closed) return std::unexpected(closed.error());
  if (auto r = refuse_if_closed(date, *closed); !r) return std::unexpected(r.error());
  auto day = in.store->get_work_day(date);
  if (!day) return std::unexpected(day.error());
  // The record says what the start or end was from the day itself, whatever the page thought.
  const auto point = [](const std::optional<Instant>& t) { return t ? std::optional(TimeSpan{*t, *t}) : std::nullopt; };
  if (correction->field == CorrectionField::start) correction->before = point(day->start);
  if (correction->field == CorrectionField::end) correction->before = point(day->end);
  if (auto r = check_correction(*day, *correction); !r) return std::unexpected(r.error());
  if (auto r = in.store->add_day_correction(*correction); !r) return std::unexpected(r.error());
  return work_day_json(*in.store, date);
}

Result<WorkMonth> work_month(Store& store, const std::string& month) {
  const auto parts = parse_month_text(month);
  if (!parts) return std::unexpected("month is not a month like 2026-11");
  const WorkSchedule schedule = get_work_schedule();
  std::vector<std::pair<WorkDay, std::int64_t>> days;
  for (const std::string& date : month_dates(parts->first, parts->second)) {
    auto day = store.get_work_day(date);
    if (!day) return std::unexpected(day.error());
    days.emplace_back(std::move(*day), scheduled_seconds(schedule, date));
  }
  auto closed = store.closed_months();
  if (!closed) return std::unexpected(closed.error());
  auto confirmations = store.month_confirmations();
  if (!confirmations) return std::unexpected(confirmations.error());
  std::optional<ClosedMonth> closing;
  for (const ClosedMonth& c : *closed) {
    if (c.month == month) closing = c;
  }
  std::optional<MonthConfirmation> confirmation;
  for (const MonthConfirmation& c : *confirmations) {
    if (c.month == month) confirmation = c;
  }
  return make_work_month(month, "", std::move(days), closing, confirmation);
}

CommandResult cmd_get_work_month(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"month"});
  if (!args) return std::unexpected(args.error());
  const auto& [month] = *args;
  return answer_json(work_month(*in.store, month));
}

CommandResult cmd_get_work_month_csv(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"month"});
  if (!args) return std::unexpected(args.error());
  const auto& [month] = *args;
  const auto m = work_month(*in.store, month);
  if (!m) return std::unexpected(m.error());
  return Json(work_month_csv(*m));
}

CommandResult cmd_confirm_work_month(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"month"});
  if (!args) return std::unexpected(args.error());
  const auto& [month] = *args;
  if (!parse_month_text(month)) return std::unexpected(arg_error(in, "month", "is not a month like 2026-11"));
  return answer_json(in.store->confirm_month(month, app_clock().now()));
}

// --- Coming back from idle ---

CommandResult cmd_get_idle_question(const CommandArgs&) {
  const auto q = pending_idle_question(app_clock().now());
  return q ? to_json(*q) : Json(nullptr);
}

// `answer`: "rest", "offline_work" (with `clientId`, or null), "meeting" or "dismiss".
CommandResult cmd_answer_idle_question(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"answer"}, arg::text_or_null{"clientId"});
  if (!args) return std::unexpected(args.error());
  const auto& [answer, client_id] = *args;
  if (answer == "dismiss") {
    clear_idle_question();
    return Json(nullptr);
  }
  std::optional<IdleAnswer> kind;
  if (answer == "rest") kind = IdleAnswer::rest;
  if (answer == "offline_work") kind = IdleAnswer::offline_work;
  if (answer == "meeting") kind = IdleAnswer::meeting;
  if (!kind) return std::unexpected(arg_error(in, "answer", "is not rest, offline_work, meeting or dismiss"));
  if (client_id && !client_id->empty()) {
    const auto clients = in.store->get_clients();
    if (!clients) return std::unexpected(clients.error());
    if (std::ranges::find(*clients, *client_id, &Client::id) == clients->end()) {
      return std::unexpected(arg_error(in, "clientId", "is no known client"));
    }
  }
  const auto client = client_id && !client_id->empty() ? client_id : std::nullopt;
  return answer_json(answer_idle_question(*in.store, *kind, client, app_clock().now()));
}

// --- Screenshots ---

CommandResult cmd_get_screenshots(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"date"});
  if (!args) return std::unexpected(args.error());
  const auto& [date] = *args;
  return to_json(get_screenshots(date));
}

CommandResult cmd_get_screenshot_interval(const CommandArgs&) { return Json(get_screenshot_interval()); }

CommandResult cmd_set_screenshot_interval(const CommandArgs& in) {
  // Minutes whose seconds do not fit the interval word are refused rather than wrapped.
  const auto args = read_args(in, arg::uinteger{"minutes", MAX_SCREENSHOT_MINUTES});
  if (!args) return std::unexpected(args.error());
  const auto& [minutes] = *args;
  set_screenshot_interval(minutes);
  return Json(nullptr);
}

// --- Sync ---

CommandResult cmd_sync_now(const CommandArgs& in) {
  sync_now(*in.store, in.platform->os_name());  // the page ignores the pass's outcome; it is logged by the pass
  return Json(nullptr);
}

CommandResult cmd_set_sync_config(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"apiUrl"}, arg::text{"deviceToken"});
  if (!args) return std::unexpected(args.error());
  const auto& [api_url, device_token] = *args;
  // The token goes to this address with every upload: only the web's own schemes, or nothing.
  if (!api_url.empty() && !api_url.starts_with("https://") && !api_url.starts_with("http://")) {
    return std::unexpected(arg_error(in, "apiUrl", "is not an http:// or https:// address"));
  }
  set_sync_config(api_url, device_token);
  return Json(nullptr);
}

// What the Settings view says of synchronisation: the last accepted upload, how many
// activities wait, and the last failure, each null when there is none.
CommandResult cmd_get_sync_status(const CommandArgs& in) {
  const auto pending = in.store->count_unsynced();
  if (!pending) return std::unexpected(pending.error());
  const SyncState state = sync_state();
  const auto instant = [](const std::optional<Instant>& t) { return t ? Json(to_json_instant(*t)) : Json(nullptr); };
  const auto token = current_token();
  Json j;
  j["configured"] = token.has_value() && !token->empty();
  j["lastUploadAt"] = instant(state.last_upload_at);
  j["pending"] = *pending;
  j["lastError"] = state.last_error ? Json(*state.last_error) : Json(nullptr);
  j["lastErrorAt"] = instant(state.last_error_at);
  return j;
}

// --- Screen-recording permission ---

CommandResult cmd_get_permissions_status(const CommandArgs& in) { return get_permissions_status(*in.platform); }

CommandResult cmd_request_screen_recording_access(const CommandArgs& in) {
  return Json(request_screen_recording_access(*in.platform));
}

CommandResult cmd_open_screen_recording_settings(const CommandArgs& in) {
  open_screen_recording_settings(*in.platform);
  return Json(nullptr);
}

// --- Task board (asynchronous: a refresh waits on the network) ---

CommandResult cmd_get_my_tasks(const CommandArgs&) { return answer_json(get_my_tasks()); }

CommandResult cmd_get_team_deliverables(const CommandArgs&) { return answer_json(get_team_deliverables()); }

CommandResult cmd_get_tasks_for_date(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"date"});
  if (!args) return std::unexpected(args.error());
  const auto& [date] = *args;
  return answer_json(get_tasks_for_date(date));
}

CommandResult cmd_set_notion_api_key(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"key"});
  if (!args) return std::unexpected(args.error());
  const auto& [key] = *args;
  return answer_json(set_notion_api_key(key));
}

CommandResult cmd_refresh_notion_data(const CommandArgs&) { return answer_json(refresh_notion_data()); }

// Plain: it only reads the board's memory, never the network.
CommandResult cmd_get_notion_status(const CommandArgs&) { return Json{{"keyConfigured", has_notion_key()}}; }

// --- Assistant (asynchronous: the remote answer may take up to 45 s) ---

CommandResult cmd_ask_assistant(const CommandArgs& in) {
  const auto args = read_args(in, arg::text{"question"});
  if (!args) return std::unexpected(args.error());
  const auto& [question] = *args;
  Store& store = *in.store;
  return Json(ask_assistant([&store](const std::string& date) { return store.get_daily_summary(date); }, question));
}

// The table. A new command is one line here plus its body above; an asynchronous one is
// marked CommandKind::async and runs on its lane (the task board's unless it says otherwise).
constexpr CommandEntry COMMANDS[] = {
    {"get_tracking_status", CommandKind::plain, cmd_get_tracking_status},
    {"pause_tracking", CommandKind::plain, cmd_pause_tracking},
    {"resume_tracking", CommandKind::plain, cmd_resume_tracking},
    {"pause_tracking_until", CommandKind::plain, cmd_pause_tracking_until},
    {"get_private_rules", CommandKind::plain, cmd_get_private_rules},
    {"add_private_rule", CommandKind::plain, cmd_add_private_rule},
    {"remove_private_rule", CommandKind::plain, cmd_remove_private_rule},
    {"export_my_data", CommandKind::async, cmd_export_my_data},
    {"get_export_progress", CommandKind::plain, cmd_get_export_progress},
    {"erase_my_data", CommandKind::async, cmd_erase_my_data},
    {"get_meeting_signals", CommandKind::plain, cmd_get_meeting_signals},
    {"set_meeting_override", CommandKind::plain, cmd_set_meeting_override},
    {"get_meeting_override", CommandKind::plain, cmd_get_meeting_override},
    {"get_today_activities", CommandKind::plain, cmd_get_today_activities},
    {"get_activities_for_date", CommandKind::plain, cmd_get_activities_for_date},
    {"update_activity_label", CommandKind::plain, cmd_update_activity_label},
    {"update_activity_times", CommandKind::plain, cmd_update_activity_times},
    {"update_activity_client", CommandKind::plain, cmd_update_activity_client},
    {"get_daily_summary", CommandKind::plain, cmd_get_daily_summary},
    {"get_month_summary", CommandKind::plain, cmd_get_month_summary},
    {"get_range_summary", CommandKind::plain, cmd_get_range_summary},
    {"get_clients", CommandKind::plain, cmd_get_clients},
    {"add_client", CommandKind::plain, cmd_add_client},
    {"get_work_schedule", CommandKind::plain, cmd_get_work_schedule},
    {"set_work_schedule", CommandKind::plain, cmd_set_work_schedule},
    {"get_scheduled_hours_today", CommandKind::plain, cmd_get_scheduled_hours_today},
    {"get_idle_minutes", CommandKind::plain, cmd_get_idle_minutes},
    {"set_idle_minutes", CommandKind::plain, cmd_set_idle_minutes},
    {"get_work_day", CommandKind::plain, cmd_get_work_day},
    {"correct_work_day", CommandKind::plain, cmd_correct_work_day},
    {"get_work_month", CommandKind::plain, cmd_get_work_month},
    {"get_work_month_csv", CommandKind::plain, cmd_get_work_month_csv},
    {"confirm_work_month", CommandKind::plain, cmd_confirm_work_month},
    {"get_idle_question", CommandKind::plain, cmd_get_idle_question},
    {"answer_idle_question", CommandKind::plain, cmd_answer_idle_question},
    {"get_screenshots", CommandKind::plain, cmd_get_screenshots},
    {"get_screenshot_interval", CommandKind::plain, cmd_get_screenshot_interval},
    {"set_screenshot_interval", CommandKind::plain, cmd_set_screenshot_interval},
    {"sync_now", CommandKind::plain, cmd_sync_now},
    {"set_sync_config", CommandKind::plain, cmd_set_sync_config},
    {"get_sync_status", CommandKind::plain, cmd_get_sync_status},
    {"get_my_tasks", CommandKind::async, cmd_get_my_tasks},
    {"get_team_deliverables", CommandKind::async, cmd_get_team_deliverables},
    {"get_tasks_for_date", CommandKind::async, cmd_get_tasks_for_date},
    {"set_notion_api_key", CommandKind::async, cmd_set_notion_api_key},
    {"refresh_notion_data", CommandKind::async, cmd_refresh_notion_data},
    {"get_notion_status", CommandKind::plain, cmd_get_notion_status},
    {"ask_assistant", CommandKind::async, cmd_ask_assistant, nullptr, CommandLane::assistant},
    {"get_permissions_status", CommandKind::plain, cmd_get_permissions_status},
    {"request_screen_recording_access", CommandKind::plain, cmd_request_screen_recording_access},
    {"open_screen_recording_settings", CommandKind::plain, cmd_open_screen_recording_settings},
};

CommandResult failure(const CommandEntry& entry, const char* what) {
  if (!what) return std::unexpected("command " + quoted(entry.name) + " failed");
  return std::unexpected("command " + quoted(entry.name) + " failed: " + what);
}

// Runs a body so that whatever happens the caller gets an answer.
CommandResult run_guarded(const CommandEntry& entry, const Json& args, Store* store, Platform* platform) {
  try {
    return entry.body(CommandArgs{entry.name, args, store, platform});
  } catch (const std::exception& e) {
    return failure(entry, e.what());
  } catch (...) {
    return failure(entry, nullptr);
  }
}

// Starts a deferred body the same way. It may have answered before it threw (or answer later
// from elsewhere), so whichever answer comes first is the only one passed on.
void start_guarded(const CommandEntry& entry, const Json& args, Store* store, Platform* platform, CommandDone done) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  CommandDone once = [answered, done = std::move(done)](CommandResult r) {
    if (!answered->exchange(true)) done(std::move(r));
  };
  try {
    entry.start(CommandArgs{entry.name, args, store, platform}, once);
  } catch (const std::exception& e) {
    once(failure(entry, e.what()));
  } catch (...) {
    once(failure(entry, nullptr));
  }
}

}  // namespace

std::span<const CommandEntry> command_table() { return COMMANDS; }

CommandLanes& command_lanes() {
  static CommandLanes* lanes = new CommandLanes(TASK_BOARD_LANE_THREADS, ASSISTANT_LANE_THREADS);
  return *lanes;
}

void dispatch_in(std::span<const CommandEntry> table, CommandLanes& lanes, Store* store, Platform* platform,
                 std::string_view name, const Json& args, CommandDone done) {
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : table) {
    if (e.name == name) {
      entry = &e;
      break;
    }
  }
  if (!entry) {
    done(std::unexpected("unknown command " + quoted(name)));
    return;
  }
  if (entry->kind == CommandKind::plain) {
    done(run_guarded(*entry, args, store, platform));
    return;
  }
  if (entry->kind == CommandKind::deferred) {
    start_guarded(*entry, args, store, platform, std::move(done));
    return;
  }
  lanes.pool(entry->lane).submit([entry, store, platform, args = Json(args), done = std::move(done)] {
    done(run_guarded(*entry, args, store, platform));
  });
}

void dispatch(Store& store, Platform& platform, std::string_view name, const Json& args, CommandDone done) {
  dispatch_in(command_table(), command_lanes(), &store, &platform, name, args, std::move(done));
}

CommandResult dispatch_sync(Store& store, Platform& platform, std::string_view name, const Json& args) {
  std::promise<CommandResult> answer;
  auto result = answer.get_future();
  dispatch(store, platform, name, args, [&answer](CommandResult r) { answer.set_value(std::move(r)); });
  return result.get();
}

}  // namespace orbanel
