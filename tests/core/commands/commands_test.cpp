// The command table as the page meets it: a name and a JSON object in, JSON or an error text out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "core/commands/command_table.h"
#include "core/store/store.h"
#include "core/sync/sync_config.h"
#include "core/tasks/task_board.h"
#include "core/tracking/schedule.h"
#include "core/tracking/screenshots.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "support/waiting.h"

namespace orbanel {
namespace {

using test::exec_sql;

// A fixture that gives each test a fresh store in a temporary directory, a fake platform and a
// fake clock. The command table is reached through dispatch_sync, as the page reaches it.
class Commands : public testing::Test {
 protected:
  // Europe/Madrid is one hour ahead of UTC in mid-March. That is why local times in answers and in
  // the CSV read one hour after the stored UTC instants, so 08:50Z shows as 09:50.
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    test::open_fresh_store(dir_);
    // The fake clock fixes every "now" in this file to one instant. This fixes "today", the future
    // check in activity edits and the madeAt of corrections.
    set_app_clock(&clock_);  // 2025-03-14T09:30:00Z, a Friday
    // Each test starts from the same tracking status, schedule and screenshot interval, whatever
    // an earlier test set.
    reset_tracking_status();
    init_schedule();
    SCREENSHOT_INTERVAL = 0;
  }
  // The app clock is removed before the fixture's own clock_ is destroyed. TZ is unset so later
  // tests use the machine zone again.
  void TearDown() override {
    set_app_clock(nullptr);
    ::unsetenv("TZ");
    ::tzset();
  }

  // The answer as the page sees it: the result, or {"error": text}.
  Json call(std::string_view name, const char* args) {
    // args is parsed as JSON text, so a case can pass "null", "[]" or a bare number as the whole
    // argument value.
    const auto r = dispatch_sync(test::test_store(), platform_, name, Json::parse(args));
    // A refusal becomes an object holding only "error", so both outcomes compare as Json in one
    // EXPECT_EQ.
    return r ? *r : Json{{"error", r.error()}};
  }
  // Wraps call for run_steps, which takes any callable of a name and an argument text.
  auto caller() {
    return [this](std::string_view name, const char* args) { return call(name, args); };
  }

  test::TempDir dir_;
  FakePlatform platform_;
  FakeClock clock_;
};

// Builds the {"error": text} form that call gives for a refused command.
Json error(const char* text) { return Json{{"error", text}}; }

struct Step {
  const char* name;
  const char* args;
  Json expected;
};

// Steps run in order against the same store and state, so a step can rely on what an earlier one
// set. SCOPED_TRACE names the command and arguments of any step that fails.
void run_steps(const std::vector<Step>& steps, auto call) {
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " " + s.args);
    EXPECT_EQ(call(s.name, s.args), s.expected);
  }
}

// Command names must match byte for byte: a prefix, another case, a trailing space or an empty
// name is unknown. Argument keys must match too, so "Date" and "client_id" count as missing, and
// "null" as the whole value leaves every key missing.
TEST_F(Commands, NamesMatchExactlyAndArgumentsAreChecked) {
  // Arguments are checked for shape before anything is looked up, so the unknown id "x" never
  // comes into the update_activity_times refusals. 9223372036854775808 is one past the largest
  // 64-bit integer. A range over the whole of leap-year 2024 passes, and one day more is refused.
  // The override steps show state carrying from step to step.
  run_steps(
      {
          {"get_tracking", "{}", error(R"(unknown command "get_tracking")")},
          {"Get_Tracking_Status", "{}", error(R"(unknown command "Get_Tracking_Status")")},
          {"get_tracking_status ", "{}", error(R"(unknown command "get_tracking_status ")")},
          {"", "{}", error(R"(unknown command "")")},
          {"get_activities_for_date", "{}", error(R"(command "get_activities_for_date": argument "date" is missing)")},
          {"get_activities_for_date", "null",
           error(R"(command "get_activities_for_date": argument "date" is missing)")},
          {"get_activities_for_date", R"({"Date":"2025-03-14"})",
           error(R"(command "get_activities_for_date": argument "date" is missing)")},
          {"get_activities_for_date", R"({"date":20250314})",
           error(R"(command "get_activities_for_date": argument "date" must be a string)")},
          {"set_meeting_override", R"({"active":"true"})",
           error(R"(command "set_meeting_override": argument "active" must be a boolean)")},
          {"get_meeting_override", "{}", false},
          {"set_meeting_override", R"({"active":true})", nullptr},
          {"get_meeting_override", "{}", true},
          {"update_activity_client", R"({"id":"x","client_id":"acme"})",
           error(R"(command "update_activity_client": argument "clientId" is missing)")},
          {"update_activity_times", R"({"id":"x","start":"a","end":"b","duration":"60"})",
           error(R"(command "update_activity_times": argument "duration" must be an integer from )"
                 R"(-9223372036854775808 to 9223372036854775807)")},
          {"update_activity_times", R"({"id":"x","start":"a","end":"b","duration":9223372036854775808})",
           error(R"(command "update_activity_times": argument "duration" must be an integer from )"
                 R"(-9223372036854775808 to 9223372036854775807)")},
          {"add_client", R"({"name":"N","keywords":["a",1],"color":"#fff"})",
           error(R"(command "add_client": argument "keywords" must be a list of strings)")},
          {"set_work_schedule", R"({"schedule":[]})",
           error(R"(command "set_work_schedule": argument "schedule" must be an object)")},
          {"get_range_summary", R"({"from":"2025-03-01"})",
           error(R"(command "get_range_summary": argument "to" is missing)")},
          {"get_range_summary", R"({"from":"2025-3-1","to":"2025-03-31"})",
           error(R"(command "get_range_summary": argument "from" is not a date like 2025-03-14)")},
          {"get_range_summary", R"({"from":"2025-03-01","to":"2025-02-30"})",
           error(R"(command "get_range_summary": argument "to" is not a date like 2025-03-14)")},
          {"get_range_summary", R"({"from":"2025-03-02","to":"2025-03-01"})",
           error(R"(command "get_range_summary": argument "to" is before the start)")},
          {"get_range_summary", R"({"from":"2024-01-01","to":"2025-01-01"})",
           error(R"(command "get_range_summary": argument "to" is more than 366 days after the start)")},
          {"get_range_summary", R"({"from":"2024-01-01","to":"2024-12-31"})",
           Json::parse(R"({"from":"2024-01-01","to":"2024-12-31","totalSeconds":0,"productiveSeconds":0,
             "meetingSeconds":0,"idleSeconds":0,"byClient":[],"byCategory":[]})")},
      },
      caller());
}

TEST_F(Commands, IntegersOutsideTheirTypeAreRefusedNotWrapped) {
  // Each integer argument is checked only against the range of its C++ type. Month 4294967295 and
  // month 13 are accepted and match no days. 4294967296, -1, 3.0 and true are all refused with the
  // same text.
  const char* month_error = R"(command "get_month_summary": argument "month" must be an integer from 0 to 4294967295)";
  const char* year_error =
      R"(command "get_month_summary": argument "year" must be an integer from -2147483648 to 2147483647)";
  // set_idle_minutes has a range of its own. Both ends, 2 and 10, are accepted, and a refused call
  // leaves the stored 8 in place.
  const char* idle_error = R"(command "set_idle_minutes": argument "minutes" must be an integer from 2 to 10)";
  // The step at the printed limit succeeds and the one past it fails. 1e3 is refused even though
  // it is whole, because JSON reads it as a float.
  const char* minutes_error =
      R"(command "set_screenshot_interval": argument "minutes" must be an integer from 0 to 307445734561825860)";
  run_steps(
      {
          {"get_month_summary", R"({"year":2025,"month":4294967295})", Json::array()},
          {"get_month_summary", R"({"year":2025,"month":13})", Json::array()},
          {"get_month_summary", R"({"year":2025,"month":4294967296})", error(month_error)},
          {"get_month_summary", R"({"year":2025,"month":-1})", error(month_error)},
          {"get_month_summary", R"({"year":2025,"month":3.0})", error(month_error)},
          {"get_month_summary", R"({"year":2025,"month":true})", error(month_error)},
          {"get_month_summary", R"({"year":2147483648,"month":3})", error(year_error)},
          {"get_month_summary", R"({"year":-2147483649,"month":3})", error(year_error)},
          {"get_month_summary", R"({"month":3})", error(R"(command "get_month_summary": argument "year" is missing)")},
          {"get_idle_minutes", "{}", 8},
          {"set_idle_minutes", R"({"minutes":1})", error(idle_error)},
          {"set_idle_minutes", R"({"minutes":11})", error(idle_error)},
          {"set_idle_minutes", R"({"minutes":2.5})", error(idle_error)},
          {"get_idle_minutes", "{}", 8},
          {"set_idle_minutes", R"({"minutes":2})", nullptr},
          {"get_idle_minutes", "{}", 2},
          {"set_idle_minutes", R"({"minutes":10})", nullptr},
          {"get_idle_minutes", "{}", 10},
          {"set_screenshot_interval", R"({"minutes":5})", nullptr},
          {"get_screenshot_interval", "{}", 5},
          {"set_screenshot_interval", R"({"minutes":307445734561825861})", error(minutes_error)},
          {"set_screenshot_interval", R"({"minutes":-1})", error(minutes_error)},
          {"set_screenshot_interval", R"({"minutes":1e3})", error(minutes_error)},
          {"get_screenshot_interval", "{}", 5},
          {"set_screenshot_interval", R"({"minutes":307445734561825860})", nullptr},
          {"get_screenshot_interval", "{}", 307445734561825860ull},
          {"set_screenshot_interval", R"({"minutes":0})", nullptr},
          {"get_screenshot_interval", "{}", 0},
      },
      caller());
}

TEST_F(Commands, StoreCommandsAnswerWithRecordsOrTheStoreMessage) {
  // a1 is today in Madrid, with a client id that names no known client, as its empty clientName
  // shows. a2 is yesterday, a meeting with no client and no category.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, client_id, "
      "category, is_meeting) VALUES ('a1', '2025-03-14T09:00:00+00:00', '2025-03-14T09:10:00+00:00', 600, 'Code', "
      "'ghost', 'development', 0), ('a2', '2025-03-13T09:00:00+00:00', '2025-03-13T09:05:00+00:00', 300, 'Zoom', "
      "NULL, NULL, 1)");
  // The range adds both rows: 900 s in total. The 300-s meeting counts as meetingSeconds and not
  // as productiveSeconds, and a2's missing category is grouped as "unknown". Relabelling an id
  // that does not exist still answers null.
  run_steps(
      {
          {"get_daily_summary", "{}",
           Json::parse(R"({"date":"2025-03-14","totalSeconds":600,"productiveSeconds":600,"meetingSeconds":0,
             "idleSeconds":0,"byClient":[{"clientId":"ghost","clientName":"","seconds":600,"color":"#6366f1"}],
             "byCategory":[{"category":"development","seconds":600}]})")},
          {"get_month_summary", R"({"year":2025,"month":3})",
           Json::parse(R"([{"date":"2025-03-13","totalSeconds":300,"productiveSeconds":0,"topClients":[]},
             {"date":"2025-03-14","totalSeconds":600,"productiveSeconds":600,"topClients":[
               {"clientId":"","clientName":"","seconds":600,"color":"#6366f1"}]}])")},
          {"get_range_summary", R"({"from":"2025-03-10","to":"2025-03-16"})",
           Json::parse(R"({"from":"2025-03-10","to":"2025-03-16","totalSeconds":900,"productiveSeconds":600,
             "meetingSeconds":300,"idleSeconds":0,
             "byClient":[{"clientId":"ghost","clientName":"","seconds":600,"color":"#6366f1"}],
             "byCategory":[{"category":"development","seconds":600},{"category":"unknown","seconds":300}]})")},
          {"update_activity_label", R"({"id":"a1","label":"Informe"})", nullptr},
          {"update_activity_label", R"({"id":"nope","label":"x"})", nullptr},
      },
      caller());
  // There is one row today, so a limit of 1 and a null limit give the same page as no limit.
  const Json today = call("get_today_activities", "{}");
  ASSERT_EQ(today.size(), 1u) << today;
  EXPECT_EQ(call("get_today_activities", R"({"limit":1})"), today);
  EXPECT_EQ(call("get_today_activities", R"({"limit":null})"), today);
  EXPECT_EQ(call("get_today_activities", R"({"limit":0})"),
            error(R"(command "get_today_activities": argument "limit" must be an integer from )"
                  "1 to 9223372036854775807"))
      << "a page of no rows is a mistake of the caller";
  // The label edit also marked the row as manuallyCorrected.
  EXPECT_EQ(today[0]["customLabel"], "Informe");
  EXPECT_EQ(today[0]["manuallyCorrected"], true);
  EXPECT_EQ(call("get_activities_for_date", R"({"date":"2025-03-13"})")[0]["id"], "a2");
  // An unreadable date here answers an empty list rather than an error, unlike the date arguments
  // of the summary commands.
  EXPECT_EQ(call("get_activities_for_date", R"({"date":"not a date"})"), Json::array());

  EXPECT_EQ(call("add_client", R"({"name":"Nuevo","keywords":["seo","web"],"color":"#123456"})"), nullptr);
  const Json clients = call("get_clients", "{}");
  const auto added = std::find_if(clients.begin(), clients.end(), [](const Json& c) { return c["name"] == "Nuevo"; });
  ASSERT_NE(added, clients.end()) << clients;
  EXPECT_EQ((*added)["keywords"], Json::parse(R"(["seo","web"])"));
  // rfind at position 0 is a prefix test: the new id begins with "client-".
  EXPECT_EQ((*added)["id"].get<std::string>().rfind("client-", 0), 0u);

  // With the table dropped, the summary commands answer with the store's own message as their
  // error. get_tracking_status still answers and counts nothing for today.
  exec_sql("DROP TABLE activities");
  EXPECT_EQ(call("get_daily_summary", "{}"), error("no such table: activities"));
  EXPECT_EQ(call("get_month_summary", R"({"year":2025,"month":3})"), error("no such table: activities"));
  EXPECT_EQ(call("get_range_summary", R"({"from":"2025-03-01","to":"2025-03-31"})"),
            error("no such table: activities"));
  EXPECT_EQ(call("get_tracking_status", "{}")["todayTotalSeconds"], 0);
}

// Edits that would store a row no day shows, or a client or address that means nothing, are
// refused with a text naming the argument; the stored row stays as it was.
TEST_F(Commands, EditsThatCannotBeRightAreRefused) {
  // a1 is today, from 09:00 to 09:10Z. a0 is yesterday, from 08:50 to 09:00Z, the row that the
  // overlap step runs into.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES "
      "('a1', '2025-03-14T09:00:00+00:00', '2025-03-14T09:10:00+00:00', 600, 'Code'), "
      "('a0', '2025-03-13T08:50:00+00:00', '2025-03-13T09:00:00+00:00', 600, 'Code')");
  // Builds the message for an argument refused by its shape. The other refusals are plain rule
  // texts that name no command.
  auto refused = [](const char* command, const char* key, const char* problem) {
    return error((std::string("command \"") + command + "\": argument \"" + key + "\" " + problem).c_str());
  };
  const char* times = "update_activity_times";
  // End-before-start is reported even with duration 0, so that check comes before the duration
  // checks. 09:00 to 09:30 is 1800 s: 1861 is off by 61 and refused, while 1830 is off by 30 and
  // accepted. The overlap message gives a0's times in Madrid time, 08:50Z as 09:50. A three-digit
  // colour passes, and an empty apiUrl and deviceToken are accepted. The daily summary taken after
  // the refusals shows a1 still at 600 s with no client.
  run_steps(
      {
          {times, R"({"id":"a1","start":"yesterday","end":"2025-03-14T09:30:00Z","duration":1800})",
           error("start is not an RFC 3339 instant")},
          {times, R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"09:30","duration":1800})",
           error("end is not an RFC 3339 instant")},
          {times, R"({"id":"a1","start":"2025-03-14T09:30:00Z","end":"2025-03-14T09:00:00Z","duration":0})",
           error("end is before the start")},
          // The clock reads 09:30:00.
          {times, R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"2025-03-14T09:30:01Z","duration":1801})",
           error("activity cannot end in the future")},
          {times, R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"2025-03-14T09:30:00Z","duration":-5})",
           error("duration must be from 0 to 31622400 seconds")},
          {times,
           R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"2025-03-14T09:30:00Z","duration":9223372036854775807})",
           error("duration must be from 0 to 31622400 seconds")},
          {times, R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"2025-03-14T09:30:00Z","duration":1861})",
           error("duration disagrees with the start and end by more than a minute")},
          {times, R"({"id":"a1","start":"2025-03-13T08:55:00Z","end":"2025-03-13T09:05:00Z","duration":600})",
           error("activity overlaps another one (09:50\u201310:00)")},
          {"add_client", R"({"name":"  ","keywords":[],"color":"#123456"})", refused("add_client", "name", "is empty")},
          {"add_client", R"({"name":"Nuevo","keywords":[],"color":"red; drop"})",
           refused("add_client", "color", "is not a colour like #1a2b3c")},
          {"update_activity_client", R"({"id":"a1","clientId":"no-such-client"})",
           error(R"(no client with id "no-such-client")")},
          {"set_sync_config", R"({"apiUrl":"file:///etc/passwd","deviceToken":"t"})",
           refused("set_sync_config", "apiUrl", "is not an http:// or https:// address")},
          {"get_daily_summary", "{}",
           Json::parse(R"({"date":"2025-03-14","totalSeconds":600,"productiveSeconds":600,"meetingSeconds":0,
             "idleSeconds":0,"byClient":[],"byCategory":[{"category":"unknown","seconds":600}]})")},
          {times, R"({"id":"a1","start":"2025-03-14T09:00:00Z","end":"2025-03-14T09:30:00Z","duration":1830})",
           nullptr},
          {"update_activity_client", R"({"id":"a1","clientId":"internal"})", nullptr},
          {"update_activity_client", R"({"id":"a1","clientId":7})",
           refused("update_activity_client", "clientId", "must be a string or null")},

          {"add_client", R"({"name":"Nuevo","keywords":[],"color":"#abc"})", nullptr},
          {"set_sync_config", R"({"apiUrl":"","deviceToken":""})", nullptr},
      },
      caller());
}

// The page's "Sin cliente" sends clientId "" or null: the row then belongs to no client. A
// missing key is a mistake, not a request to clear the client.
TEST_F(Commands, UpdateActivityClientSetsNoClientForAnEmptyOrNullId) {
  // The row starts synced and belonging to client internal.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, client_id, synced) "
      "VALUES ('a1', '2025-03-14T09:00:00+00:00', '2025-03-14T09:10:00+00:00', 600, 'Code', 'internal', 1)");
  struct Case {
    const char* args;
    Json answer;
    const char* stored_client;  // after the call
  } cases[] = {
      {R"({"id":"a1","clientId":""})", nullptr, nullptr},
      {R"({"id":"a1","clientId":"bodega-alcor"})", nullptr, "bodega-alcor"},
      {R"({"id":"a1","clientId":null})", nullptr, nullptr},
      {R"({"id":"a1"})", error(R"(command "update_activity_client": argument "clientId" is missing)"), nullptr},
      {R"({"id":"a1","clientId":"no-such-client"})", error(R"(no client with id "no-such-client")"), nullptr},
  };
  // Cases run in order on the one row. The two refusals expect null because the case before them
  // already cleared the client, so they also show that a refused call leaves the row as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Both flags are reset before each call, so every accepted call must be seen setting them
    // again.
    exec_sql("UPDATE activities SET synced = 1, manually_corrected = 0");
    EXPECT_EQ(call("update_activity_client", c.args), c.answer);
    // get_today_activities returns the stored row with its client and flags, as the page would see
    // it.
    const Json row = call("get_today_activities", "{}")[0];
    EXPECT_EQ(row["clientId"], c.stored_client ? Json(c.stored_client) : Json(nullptr));
    if (c.answer.is_null()) {
      // An accepted change marks the row as corrected by hand and not yet synced.
      EXPECT_EQ(std::pair(row["manuallyCorrected"], row["synced"]), std::pair(Json(true), Json(false)));
    }
  }
  // The row ends with no client, so the day lists no client at all rather than an entry with an
  // empty id.
  EXPECT_EQ(call("get_daily_summary", "{}")["byClient"], Json::array());
}

// Rows written by older builds or by hand can hold any duration; no day or month fails on them.
TEST_F(Commands, SummariesNeverFailOnExtremeStoredRows) {
  // Two rows hold the largest 64-bit duration and one holds the smallest, values whose plain sum
  // would overflow.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, client_id, "
      "category) VALUES "
      "('max1', '2025-03-14T09:00:00Z', '2025-03-14T09:10:00Z', 9223372036854775807, 'Code', 'internal', 'x'), "
      "('max2', '2025-03-14T10:00:00Z', '2025-03-14T10:10:00Z', 9223372036854775807, 'Code', 'internal', 'x'), "
      "('neg', '2025-03-14T11:00:00Z', '2025-03-14T11:10:00Z', -9223372036854775808, 'Code', 'internal', 'x')");
  const Json day = call("get_daily_summary", "{}");
  ASSERT_FALSE(day.contains("error")) << day;
  // The day, the month, the range and the tracking status all report exactly twice
  // MAX_COUNTED_SECONDS for these rows.
  EXPECT_EQ(day["totalSeconds"], 2 * MAX_COUNTED_SECONDS);
  EXPECT_EQ(day["byClient"][0]["seconds"], 2 * MAX_COUNTED_SECONDS);
  const Json month = call("get_month_summary", R"({"year":2025,"month":3})");
  // The month answers an array of days, not an {"error": ...} object.
  ASSERT_FALSE(month.is_object()) << month;
  EXPECT_EQ(month[0]["totalSeconds"], 2 * MAX_COUNTED_SECONDS);
  const Json range = call("get_range_summary", R"({"from":"2025-03-14","to":"2025-03-14"})");
  EXPECT_EQ(range["totalSeconds"], 2 * MAX_COUNTED_SECONDS) << range;
  EXPECT_EQ(range["byClient"][0]["seconds"], 2 * MAX_COUNTED_SECONDS) << range;
  EXPECT_EQ(call("get_tracking_status", "{}")["todayTotalSeconds"], 2 * MAX_COUNTED_SECONDS);
}

TEST_F(Commands, MeetingSignalsProbeTheMicrophoneThenTheWindows) {
  // The script makes the microphone active and shows one window whose title reads as a meeting.
  platform_.edit([](FakePlatform::Script& s) {
    s.mic = true;
    s.windows = {{"zoom.us", "Zoom Meeting"}};
  });
  EXPECT_EQ(call("get_meeting_signals", "{}"),
            Json::parse(R"({"mic_active":true,"any_window_meeting":true,"manual_override":false})"));
  // One call probed the microphone once and the windows once.
  EXPECT_EQ(platform_.mic_calls, 1);
  EXPECT_EQ(platform_.windows_calls, 1);
}

TEST_F(Commands, TableHoldsEveryCommandOnce) {
  // A multiset counts each name, so a name registered twice differs from this list just as a
  // missing or extra name does.
  const std::multiset<std::string_view> expected = {"get_tracking_status",
                                                    "pause_tracking",
                                                    "resume_tracking",
                                                    "pause_tracking_until",
                                                    "get_private_rules",
                                                    "add_private_rule",
                                                    "remove_private_rule",
                                                    "export_my_data",
                                                    "get_export_progress",
                                                    "erase_my_data",
                                                    "get_meeting_signals",
                                                    "set_meeting_override",
                                                    "get_meeting_override",
                                                    "get_today_activities",
                                                    "get_activities_for_date",
                                                    "update_activity_label",
                                                    "update_activity_times",
                                                    "update_activity_client",
                                                    "get_daily_summary",
                                                    "get_month_summary",
                                                    "get_range_summary",
                                                    "get_clients",
                                                    "add_client",
                                                    "get_work_schedule",
                                                    "set_work_schedule",
                                                    "get_scheduled_hours_today",
                                                    "get_idle_minutes",
                                                    "set_idle_minutes",
                                                    "get_work_day",
                                                    "correct_work_day",
                                                    "get_work_month",
                                                    "get_work_month_csv",
                                                    "confirm_work_month",
                                                    "get_idle_question",
                                                    "answer_idle_question",
                                                    "get_screenshots",
                                                    "get_screenshot_interval",
                                                    "set_screenshot_interval",
                                                    "sync_now",
                                                    "set_sync_config",
                                                    "get_sync_status",
                                                    "get_my_tasks",
                                                    "get_team_deliverables",
                                                    "get_tasks_for_date",
                                                    "set_notion_api_key",
                                                    "refresh_notion_data",
                                                    "ask_assistant",
                                                    "get_permissions_status",
                                                    "request_screen_recording_access",
                                                    "open_screen_recording_settings",
                                                    "get_notion_status"};
  std::multiset<std::string_view> names;
  // Every entry's name is collected, duplicates included.
  for (const auto& entry : command_table()) names.insert(entry.name);
  EXPECT_EQ(names, expected);
}

// "Mi jornada": a correction is laid over the day and answered with the corrected day; one the
// day cannot take, or of a closed month, is refused and nothing is stored.
TEST_F(Commands, WorkDayCorrectionsAreAddedOverTheDay) {
  // w1 and w2 are work with the idle row i1 between them. Worked time is 7200 + 19800 = 27000 s,
  // and the idle row becomes the day's one pause.
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, is_idle) VALUES "
      "('w1', '2025-03-13T08:00:00+00:00', '2025-03-13T10:00:00+00:00', 7200, 'Code', 0), "
      "('i1', '2025-03-13T10:00:00+00:00', '2025-03-13T10:30:00+00:00', 1800, 'Descanso', 1), "
      "('w2', '2025-03-13T10:30:00+00:00', '2025-03-13T16:00:00+00:00', 19800, 'Code', 0)");
  const Json day = call("get_work_day", R"({"date":"2025-03-13"})");
  EXPECT_EQ(day, Json::parse(R"({"date":"2025-03-13","start":"2025-03-13T08:00:00Z","end":"2025-03-13T16:00:00Z",
    "pauses":[{"from":"2025-03-13T10:00:00Z","to":"2025-03-13T10:30:00Z","kind":"idle"}],"workedSeconds":27000,
    "corrections":[],"scheduledSeconds":57600,"extraSeconds":0,"closed":false})"));

  // Removing the pause, with after set to null, gives its 1800 s back: 27000 + 1800 = 28800.
  const Json corrected = call("correct_work_day", R"({"date":"2025-03-13","field":"pause",
    "before":{"from":"2025-03-13T10:00:00Z","to":"2025-03-13T10:30:00Z"},"after":null,
    "reason":"Trabajé sin ordenador"})");
  EXPECT_EQ(corrected["pauses"], Json::array());
  EXPECT_EQ(corrected["workedSeconds"], 28800);
  ASSERT_EQ(corrected["corrections"].size(), 1u) << corrected;
  // madeAt is the fake clock's instant.
  EXPECT_EQ(corrected["corrections"][0]["madeAt"], "2025-03-14T09:30:00Z");
  EXPECT_EQ(corrected["corrections"][0]["author"], "member");
  // Moving the start from 08:00 to 07:30 adds 1800 s to 28800, giving 30600.
  const Json earlier = call("correct_work_day", R"({"date":"2025-03-13","field":"start",
    "before":"2025-03-13T05:00:00Z","after":"2025-03-13T07:30:00Z","reason":"Trabajé sin ordenador"})");
  EXPECT_EQ(earlier["corrections"][1]["before"], "2025-03-13T08:00:00Z") << "the day's own start, not the page's";
  EXPECT_EQ(earlier["workedSeconds"], 30600);

  // None of these refusals stores anything: an empty reason, an unknown field, a pause the earlier
  // correction already removed, a date in another format, and confirming a month that is not yet
  // closed.
  run_steps(
      {
          {"correct_work_day", R"({"date":"2025-03-13","field":"start","after":"2025-03-13T07:00:00Z","reason":""})",
           error("Indica el motivo")},
          {"correct_work_day", R"({"date":"2025-03-13","field":"lunch","reason":"x"})",
           error(R"(command "correct_work_day": argument "correction" field is not start, end or pause)")},
          {"correct_work_day", R"({"date":"2025-03-13","field":"pause",
             "before":{"from":"2025-03-13T10:00:00Z","to":"2025-03-13T10:30:00Z"},"after":null,"reason":"otra vez"})",
           error("Esa pausa ya no está en el día")},
          {"get_work_day", R"({"date":"13/03/2025"})",
           error(R"(command "get_work_day": argument "date" is not a date like 2025-03-14)")},
          {"confirm_work_month", R"({"month":"2025-03"})", error("Este mes aún no está cerrado")},
      },
      caller());

  // Closes March directly in the store, at the clock's instant.
  ASSERT_TRUE(test::test_store().set_closed_months({{"2025-03", clock_.now()}}));
  // Once the month is closed no correction is taken, while confirming the month now succeeds.
  EXPECT_EQ(call("correct_work_day", R"({"date":"2025-03-13","field":"start","after":"2025-03-13T07:00:00Z",
    "reason":"Trabajé sin ordenador"})"),
            error("Este mes ya está cerrado"));
  EXPECT_EQ(call("get_work_day", R"({"date":"2025-03-13"})")["closed"], true);
  EXPECT_EQ(call("confirm_work_month", R"({"month":"2025-03"})"), nullptr);
  const Json month = call("get_work_month", R"({"month":"2025-03"})");
  // March has 31 days, and each is listed whether worked or not.
  EXPECT_EQ(month["days"].size(), 31u);
  // The month total carries both accepted corrections from above.
  EXPECT_EQ(month["workedSeconds"], 30600);
  EXPECT_EQ(month["confirmation"], Json::parse(R"({"month":"2025-03","confirmedAt":"2025-03-14T09:30:00Z"})"));
  const std::string csv = call("get_work_month_csv", R"({"month":"2025-03"})").get<std::string>();
  // The CSV gives the corrected day in Madrid time: 07:30Z and 16:00Z appear as 08:30 and 17:00,
  // and 30600 s appears as 8:30. Lines end in CRLF.
  EXPECT_NE(csv.find("2025-03-13,08:30,17:00,,8:30,16:00,0:00\r\n"), std::string::npos) << csv;
  // The correction row gives madeAt, 09:30Z, as 10:30 local, and the removed pause, 10:00 to
  // 10:30Z, as 11:00–11:30.
  EXPECT_NE(csv.find("2025-03-13,2025-03-14 10:30,member,Pausa,11:00–11:30,,Trabajé sin ordenador\r\n"),
            std::string::npos)
      << csv;
}

// The page asks this before it offers the task board; a key counts from the moment it is set,
// even when Notion then refuses it.
TEST_F(Commands, NotionStatusSaysWhetherTheBoardHoldsAKey) {
  test::TestServer notion;
  notion.set_handler([](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  // The cache is cleared so no key from another test counts.
  reset_notion_cache();
  set_notion_source(NotionSource{notion.base_url(), "tasks", "deliverables", std::chrono::seconds(1)});
  const Json no_key = Json::parse(R"({"keyConfigured":false})");
  EXPECT_EQ(call("get_notion_status", "{}"), no_key);
  // Arguments are ignored: a keyConfigured value sent in does not change the answer.
  EXPECT_EQ(call("get_notion_status", R"({"keyConfigured":true})"), no_key) << "it takes no arguments";
  // Setting the key fails because the server refuses it. The key is still kept, as the status
  // below shows.
  EXPECT_TRUE(call("set_notion_api_key", R"({"key":"ntn_refused"})").contains("error"));
  // The refresh's second query may still be on its way when the first one's refusal answers.
  (void)test::eventually([&] { return notion.request_count() >= 2; }, std::chrono::seconds(2));
  // Reading the count only after that wait stops a late query from landing between this count and
  // the one below.
  const auto before = notion.request_count();
  EXPECT_EQ(call("get_notion_status", "{}"), Json::parse(R"({"keyConfigured":true})"));
  EXPECT_EQ(notion.request_count(), before) << "the status itself never reaches the network";
  set_notion_source(std::nullopt);
  reset_notion_cache();
}

// Whatever arrives, every command answers exactly once and the process goes on. Commands that
// may reach the network are left to their own tests.
TEST_F(Commands, EveryCommandAnswersOddArgumentsOnce) {
  // These commands may reach the network, so they are skipped.
  const std::set<std::string_view> network = {"sync_now",           "ask_assistant",
                                              "get_my_tasks",       "get_team_deliverables",
                                              "get_tasks_for_date", "refresh_notion_data"};
  // Five argument values: null, an array, an empty object, a bare number, and an object giving
  // most known keys the wrong type.
  const char* odd[] = {"null", "[]", "{}", "7", R"({"date":5,"year":"x","month":null,"active":1,"minutes":-5,
    "schedule":{"startHour":300},"id":[],"label":{},"keywords":"k","name":1,"color":false,"duration":1.5,
    "apiUrl":3,"deviceToken":null,"key":[]})"};
  for (const auto& entry : command_table()) {
    if (network.contains(entry.name)) continue;
    for (const char* args : odd) {
      std::mutex m;
      std::condition_variable cv;
      int answers = 0;
      // The callback counts answers under the mutex and wakes the waiter.
      dispatch(test::test_store(), platform_, entry.name, Json::parse(args), [&](CommandResult) {
        std::lock_guard l(m);
        ++answers;
        cv.notify_all();
      });
      std::unique_lock l(m);
      // Allows up to five seconds for the first answer.
      cv.wait_for(l, std::chrono::seconds(5), [&] { return answers > 0; });
      // Asynchronous commands get 20 ms more, so a second answer arriving late is still counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(entry.kind == CommandKind::async ? 20 : 0));
      EXPECT_EQ(answers, 1) << entry.name << " " << args;
    }
  }
}

// One slow kind of asynchronous work never delays another, and questions in progress never wait
// for each other: stand-in servers for the task board and the assistant, and the process's lanes.
TEST_F(Commands, AsynchronousCommandsOfOneKindNeverWaitForAnother) {
  using Clock = std::chrono::steady_clock;
  test::TestServer notion, assistant;
  // Each task-board request stops in hold() until the row calls release(), then answers with no
  // results.
  notion.set_handler([&](const httplib::Request&, httplib::Response& res) {
    notion.hold();
    res.set_content(R"({"results":[]})", "application/json");
  });
  std::atomic<int> assistant_delay_ms{0};
  // The assistant answers after this row's delay.
  assistant.set_handler([&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(assistant_delay_ms.load()));
    res.set_content(R"({"answer":"remote"})", "application/json");
  });
  set_notion_source(NotionSource{notion.base_url(), "tasks", "deliverables", std::chrono::seconds(30)});
  set_sync_config(assistant.base_url(), "tok");

  struct Row {
    const char* name;
    bool task_board_hangs;  // the Tasks view and two calendar days wait on a hung task board
    int assistant_delay_ms;
    int questions;
    // Six 1.5-s answers taken one after another would need 9 s, so finishing within 2.4 s means
    // they ran side by side.
    double last_answer_within_s;
  } rows[] = {
      {"a question while the task board hangs", true, 0, 1, 1.0},
      {"six questions against a 1.5-s server", false, 1500, 6, 2.4},
      {"six questions against a 1.5-s server while the task board hangs", true, 1500, 6, 2.4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with an empty cache holding only a key, so the board commands go to the
    // server without set_notion_api_key.
    reset_notion_cache();
    {
      std::lock_guard lock(NOTION_CACHE.mutex);
      NOTION_CACHE.cache.api_key = "key";
    }
    // Readies the holding server for this row after the previous row's release.
    notion.rearm();
    assistant_delay_ms = row.assistant_delay_ms;
    std::vector<std::future<CommandResult>> board;
    // Dispatches five board commands and keeps their answers as futures. The row then waits until
    // a request is held, so the questions are asked while the board is stuck.
    if (row.task_board_hangs) {
      for (auto [name, args] : {std::pair{"get_my_tasks", "{}"},
                                {"get_team_deliverables", "{}"},
                                {"get_tasks_for_date", R"({"date":"2025-03-14"})"},
                                {"get_tasks_for_date", R"({"date":"2025-03-15"})"},
                                {"refresh_notion_data", "{}"}}) {
        auto answer = std::make_shared<std::promise<CommandResult>>();
        board.push_back(answer->get_future());
        dispatch(test::test_store(), platform_, name, Json::parse(args),
                 [answer](CommandResult r) { answer->set_value(std::move(r)); });
      }
      ASSERT_TRUE(notion.wait_for_held(1));
    }
    // Timing starts once the board is stuck, so only the assistant's work is measured.
    const auto asked = Clock::now();
    std::vector<std::shared_ptr<std::promise<double>>> answered;
    for (int i = 0; i < row.questions; ++i) {
      auto seconds = std::make_shared<std::promise<double>>();
      answered.push_back(seconds);
      dispatch(test::test_store(), platform_, "ask_assistant", Json{{"question", "q" + std::to_string(i)}},
               [seconds, asked](CommandResult r) {
                 EXPECT_EQ(r, Json("remote"));
                 seconds->set_value(std::chrono::duration<double>(Clock::now() - asked).count());
               });
    }
    double last = 0;
    // The slowest answer decides the row.
    for (auto& a : answered) last = std::max(last, a->get_future().get());
    // Prints the measured time next to the test results.
    std::printf("[ measure  ] %s: last answer after %.2f s\n", row.name, last);
    EXPECT_LT(last, row.last_answer_within_s);
    // Releasing the board lets its commands answer, and each must do so within ten seconds.
    notion.release();
    for (auto& b : board) EXPECT_EQ(b.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  // Whatever was asked, neither lane started more threads than its bound.
  EXPECT_LE(command_lanes().pool(CommandLane::assistant).threads(), ASSISTANT_LANE_THREADS);
  EXPECT_LE(command_lanes().pool(CommandLane::task_board).threads(), TASK_BOARD_LANE_THREADS);
  set_notion_source(std::nullopt);
  reset_notion_cache();
  set_sync_config("", "");
}

// --- The asynchronous path, on a table of its own ---

std::atomic<bool> release{false};
// Records the thread slow_echo ran on, to compare with the test's own thread.
std::atomic<std::thread::id> ran_on{};

// Spins until release is set, so any answer that arrives first comes from another command.
CommandResult slow_echo(const CommandArgs& in) {
  while (!release) std::this_thread::yield();
  ran_on = std::this_thread::get_id();
  auto text = arg_text(in, "text");
  // A missing or non-string text is passed back as the error.
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}
// Used both as an async entry and as a plain entry, to check that each kind turns a throw into a
// failure answer.
CommandResult throws(const CommandArgs&) { throw std::runtime_error("boom"); }

// Holds the done callback that park received, so the test can answer for it later; empty
// otherwise.
CommandDone parked;
// Returns without answering; the answer comes only when the stored callback is called.
void park(const CommandArgs&, CommandDone done) { parked = std::move(done); }
// Answers, then throws; the caller must still hear only the first answer.
void answer_then_throw(const CommandArgs&, CommandDone done) {
  done(Json("first"));
  throw std::runtime_error("late");
}
// Throws without calling done, so dispatch must answer for it with the failure text.
void throw_before_answering(const CommandArgs&, CommandDone) { throw std::runtime_error("early"); }

// A table of its own for dispatch_in. Plain and async entries give their body as the third member,
// and deferred entries give it through .start.
constexpr CommandEntry TEST_TABLE[] = {
    {"slow_echo", CommandKind::async, slow_echo},
    {"throws", CommandKind::async, throws},
    {"throws_inline", CommandKind::plain, throws},
    {.name = "park", .kind = CommandKind::deferred, .start = park},
    {.name = "answer_then_throw", .kind = CommandKind::deferred, .start = answer_then_throw},
    {.name = "throw_before_answering", .kind = CommandKind::deferred, .start = throw_before_answering},
};

TEST(CommandDispatch, AsyncCommandsAnswerLaterFromTheirWorker) {
  Store store = std::move(*Store::open_in_memory());  // the test table never touches it
  CommandLanes pool(2, 2);
  std::mutex m;
  std::condition_variable cv;
  std::vector<CommandResult> answers;
  auto collect = [&](CommandResult r) {
    std::lock_guard l(m);
    answers.push_back(std::move(r));
    cv.notify_all();
  };
  release = false;
  {
    const Json args = Json::parse(R"({"text":"hola"})");
    dispatch_in(TEST_TABLE, pool, &store, nullptr, "slow_echo", args, collect);
  }  // the caller's arguments are gone before the body reads them
  // slow_echo is still spinning on its worker, so "throws" can answer first only by running beside
  // it.
  dispatch_in(TEST_TABLE, pool, &store, nullptr, "throws", Json::object(), collect);
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return answers.size() == 1; }));
    // The exception text is wrapped as: command "name" failed: message.
    EXPECT_EQ(answers[0], std::unexpected(std::string(R"(command "throws" failed: boom)")));
  }
  // Lets slow_echo finish with the text it read.
  release = true;
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], Json("hola"));
  }
  // The body ran on a worker, not on the calling thread.
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());

  int inline_answers = 0;
  // A plain command runs on the calling thread, and its throw is answered with the same wrapped
  // text.
  dispatch_in(TEST_TABLE, pool, &store, nullptr, "throws_inline", Json::object(), [&](CommandResult r) {
    ++inline_answers;
    EXPECT_EQ(r, std::unexpected(std::string(R"(command "throws_inline" failed: boom)")));
  });
  EXPECT_EQ(inline_answers, 1);  // plain commands answer before dispatch returns
}

// Deferred bodies answer when their own work ends; whatever they do, the caller hears once.
TEST(CommandDispatch, DeferredCommandsAnswerOnceWhenTheirWorkEnds) {
  // Deferred bodies run here with no store or platform, and these bodies use neither.
  CommandLanes pool(1, 1);
  struct Row {
    const char* name;
    CommandResult answer;
  } rows[] = {
      {"park", Json("later")},
      {"answer_then_throw", Json("first")},
      {"throw_before_answering", std::unexpected(std::string(R"(command "throw_before_answering" failed: early)"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<CommandResult> answers;
    // Answers are appended without a lock, because these bodies answer, if at all, before
    // dispatch_in returns.
    dispatch_in(TEST_TABLE, pool, nullptr, nullptr, row.name, Json::object(),
                [&](CommandResult r) { answers.push_back(std::move(r)); });
    // Only park stores a callback. exchange empties parked again so later rows find it empty, then
    // answers with "later".
    if (parked) {
      EXPECT_TRUE(answers.empty());
      std::exchange(parked, nullptr)(Json("later"));
    }
    // However its body behaved, every row ends with exactly one answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], row.answer);
  }
}

}  // namespace
}  // namespace orbanel
