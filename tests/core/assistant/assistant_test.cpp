/*
 * Tests the assistant's answers: the local ones built from a store's daily summaries, and the
 * remote one asked over HTTP on loopback, with its fallback to the local answer. The local fixture
 * fills a fresh store with blocks over several days, sets the zone to UTC and installs a fake
 * clock whose wall time each test sets through today_is. Questions go through ask_local with a
 * reader over that store, so a day, week or month is always counted back from the clock. The
 * remote fixture builds on it, pins today to Wednesday and clears the global sync settings after
 * each test.
 */
#include "core/assistant/assistant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/commands/commands.h"
#include "core/store/store.h"
#include "core/sync/sync_config.h"
#include "core/base/ids.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

// The commands here probe nothing of the machine.
FakePlatform fake_platform;

using test::TestServer;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The local answers read the test's store, as the tracker's commands do.
DaySummaryReader store_reader() {
  // Each call reads the store as it is at that moment, so blocks inserted inside a test (as in the
  // verdict boundaries) are seen by the next question.
  return [](const std::string& date) { return test::test_store().get_daily_summary(date); };
}

// Only well-formed literals are passed; the parsed result is used without a check.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Below an hour the seconds round to the nearest minute: 29 → 0m, 30 → 1m, 177 → 3m. 3570 s is
// 59.5 minutes and rounds up into the hour form, "1h 0m". 90061 s shows hours are not capped at
// 24, and -40 s gives "0m".
TEST(AssistantDuration, NearestMinuteBelowAnHourHoursAndMinutesFromThere) {
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, "0m"},     {29, "0m"},      {30, "1m"},       {89, "1m"},        {177, "3m"},
      {3569, "59m"}, {3570, "1h 0m"}, {5400, "1h 30m"}, {90061, "25h 1m"}, {-40, "0m"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(assistant_duration(seconds), text) << seconds;
}

// 799/1000 is 79.9% and gives 79; 0 of 0 gives 0.
TEST(AssistantDuration, ProductiveShareIsTruncated) {
  EXPECT_EQ(productive_share(799, 1000), 79);
  EXPECT_EQ(productive_share(1, 3), 33);
  EXPECT_EQ(productive_share(5, 5), 100);
  EXPECT_EQ(productive_share(0, 0), 0);
}

// A store with a few days of blocks, read with the machine's zone set to UTC:
//   Feb 20  Clínica 1h, Bodega Alcor 3m, NubeFit 2m, Andes Outdoor 1m
//   Mon 10  Clínica 2h (design), Casa Lumbre 30m meeting
//   Tue 11  EcoTienda Raíz 1h 30m (content_creation)
//   Wed 12  Clínica 1h 30m (design), Casa Lumbre 1h meeting, 59 s for a client that is not in
//           the list and without category, 10m idle
//   Sun 16  Academia Lexia 20m (planning)
class LocalAssistantTest : public testing::Test {
 protected:
  // With TZ at UTC the day boundaries fall at midnight Z, so each block's "Z" start decides its
  // day.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    test::open_fresh_store(dir);
    set_app_clock(&clock);
    block("2025-02-20T09:00:00Z", 3600, "clinica-sonrisa-norte", "design");
    block("2025-02-20T11:00:00Z", 180, "bodega-alcor", "design");
    block("2025-02-20T12:00:00Z", 120, "nube-fit", "design");
    block("2025-02-20T13:00:00Z", 60, "andes-outdoor", "design");
    block("2025-03-10T09:00:00Z", 7200, "clinica-sonrisa-norte", "design");
    block("2025-03-10T12:00:00Z", 1800, "casa-lumbre", "meeting", true);
    block("2025-03-11T10:00:00Z", 5400, "ecotienda-raiz", "content_creation");
    block("2025-03-12T08:00:00Z", 5400, "clinica-sonrisa-norte", "design");
    block("2025-03-12T10:00:00Z", 3600, "casa-lumbre", "meeting", true);
    block("2025-03-12T11:30:00Z", 59, "ghost", std::nullopt);
    block("2025-03-12T12:00:00Z", 600, std::nullopt, "idle", false, true);
    block("2025-03-16T09:00:00Z", 1200, "academia-lexia", "planning");
  }
  // A later test must not read this fixture's clock once the fixture is gone.
  void TearDown() override { set_app_clock(nullptr); }

  // End is start plus the seconds, and duration holds the same seconds. An absent client or
  // category, and the meeting and idle flags, choose the summary line a block lands in.
  // ASSERT_TRUE here only leaves this helper, not the test.
  void block(const char* start, std::int64_t seconds, std::optional<std::string> client,
             std::optional<std::string> category, bool meeting = false, bool idle = false) {
    Activity a;
    a.id = new_row_id();
    a.timestamp_start = at(start);
    a.timestamp_end = a.timestamp_start + std::chrono::seconds(seconds);
    a.duration_seconds = seconds;
    a.app_name = "App";
    a.window_title = "Window";
    a.client_id = std::move(client);
    a.category = std::move(category);
    a.is_meeting = meeting;
    a.is_idle = idle;
    ASSERT_TRUE(test::test_store().insert_activity(a));
  }

  // Questions about today, yesterday, a week or a month resolve against this wall time.
  void today_is(const char* instant) { clock.set_wall(at(instant)); }

  test::TempDir dir;
  FakeClock clock;
};

// Each is at 18:00 UTC, after every block of its day.
constexpr const char* MONDAY = "2025-03-10T18:00:00Z";
constexpr const char* WEDNESDAY = "2025-03-12T18:00:00Z";
constexpr const char* SUNDAY = "2025-03-16T18:00:00Z";

// Wednesday traced: 5400 s Clínica, 3600 s meeting and 59 s for the unlisted "ghost" make 9059 s,
// 2h 31m; the 600 s idle block counts only under Idle. Productive is 5459 s, 1h 31m, the meeting
// left out, and 5459/9059 truncates to 60%. The unlisted client shows as "Unclassified" and its
// missing category as "unknown".
const std::string WEDNESDAY_SUMMARY =
    "Here's your summary for today:\n\n"
    "Total time: 2h 31m\n"
    "Productive: 1h 31m (60%)\n"
    "Meetings: 1h 0m\n"
    "Idle: 10m\n"
    "\nTime by client:\n"
    "  - Clínica Sonrisa Norte: 1h 30m\n"
    "  - Casa Lumbre: 1h 0m\n"
    "  - Unclassified: 1m\n"
    "\nTime by category:\n"
    "  - design: 1h 30m\n"
    "  - meeting: 1h 0m\n"
    "  - unknown: 1m\n";

// Case and accents do not matter. The week is Mon 10 2h plus Wed 1h 30m, 3h 30m; the month adds
// Feb 20's 1h, 4h 30m. Two clients named give one line each.
TEST_F(LocalAssistantTest, ClientMentionsOverRollingPeriods) {
  today_is(WEDNESDAY);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"¿Cuánto tiempo en CLÍNICA SONRISA NORTE?", "You've spent 1h 30m on Clínica Sonrisa Norte today."},
      {"clínica sonrisa norte esta semana", "You've spent 3h 30m on Clínica Sonrisa Norte this week."},
      // "month" wins over "week"; thirty days back reach February 20.
      {"Clínica Sonrisa Norte this month or week", "You've spent 4h 30m on Clínica Sonrisa Norte this month."},
      {"clínica sonrisa norte y casa lumbre",
       "You've spent 1h 30m on Clínica Sonrisa Norte today.\nYou've spent 1h 0m on Casa Lumbre today."},
      // A client named beside a ranking word is still a client question.
      {"ranking de Casa Lumbre", "You've spent 1h 0m on Casa Lumbre today."},
  };
  for (const auto& [question, answer] : cases) EXPECT_EQ(ask_local(store_reader(), question), answer) << question;
}

// Today: 1h 30m, 1h and the 59 s rounded to 1m. The month lists five: Andes Outdoor (1m) and the
// unlisted 59 s fall beyond the limit. On Jan 8 no block lies in the period.
TEST_F(LocalAssistantTest, RankingListsAtMostFiveClientsOfThePeriod) {
  today_is(WEDNESDAY);
  const std::string head = "Here's where you're spending the most time:\n\n";
  EXPECT_EQ(ask_local(store_reader(), "¿DÓNDE PASO MÁS TIEMPO?"), head +
                                                                      "  1. Clínica Sonrisa Norte - 1h 30m\n"
                                                                      "  2. Casa Lumbre - 1h 0m\n"
                                                                      "  3. Unclassified - 1m\n");
  EXPECT_EQ(ask_local(store_reader(), "top clients this week"), head +
                                                                    "  1. Clínica Sonrisa Norte - 3h 30m\n"
                                                                    "  2. Casa Lumbre - 1h 30m\n"
                                                                    "  3. EcoTienda Raíz - 1h 30m\n"
                                                                    "  4. Unclassified - 1m\n");
  EXPECT_EQ(ask_local(store_reader(), "ranking del mes"), head +
                                                              "  1. Clínica Sonrisa Norte - 4h 30m\n"
                                                              "  2. Casa Lumbre - 1h 30m\n"
                                                              "  3. EcoTienda Raíz - 1h 30m\n"
                                                              "  4. Bodega Alcor - 3m\n"
                                                              "  5. NubeFit - 2m\n");
  today_is("2025-01-08T12:00:00Z");
  EXPECT_EQ(ask_local(store_reader(), "ranking"), "No activity recorded in the selected period.");
}

// The productivity answer covers today only, even when the question also names the week.
TEST_F(LocalAssistantTest, ProductivityOfToday) {
  today_is(WEDNESDAY);
  const std::string answer =
      "Your productivity today is 60%.\n\n"
      "Good job! Solid productivity.\n\n"
      "Productive time: 1h 31m\n"
      "Meetings: 1h 0m\n"
      "Idle time: 10m";
  EXPECT_EQ(ask_local(store_reader(), "¿Soy PRODUCTIVO?"), answer);
  EXPECT_EQ(ask_local(store_reader(), "my productivity this week"), answer);  // productivity comes before the week
  today_is("2025-01-08T12:00:00Z");
  EXPECT_EQ(ask_local(store_reader(), "productividad"),
            "No activity recorded today yet. Start working and I'll track your productivity!");
}

// The verdict steps up at 40, 60 and 80 percent, lower bounds included. 599 of 1000 s is 59.9%,
// truncated to 59, so it stays below "Good job". Each case has a January day of its own, so their
// blocks never share a day.
TEST_F(LocalAssistantTest, ProductivityVerdictBoundaries) {
  struct Case {
    const char* day;
    std::int64_t productive;
    std::int64_t meeting;
    const char* verdict;
  };
  const std::vector<Case> cases{
      {"2025-01-13", 39, 61, "Looks like you might be distracted today"},
      {"2025-01-14", 40, 60, "Not bad, but there's room for improvement"},
      {"2025-01-15", 599, 401, "Not bad, but there's room for improvement"},  // 59.9
      {"2025-01-16", 60, 40, "Good job! Solid productivity"},
      {"2025-01-17", 80, 20, "Excellent! You're on fire today"},
  };
  for (const auto& c : cases) {
    const std::string day = c.day;
    block((day + "T09:00:00Z").c_str(), c.productive, "nube-fit", "design");
    block((day + "T10:00:00Z").c_str(), c.meeting, "nube-fit", "meeting", true);
    today_is((day + "T18:00:00Z").c_str());
    EXPECT_THAT(ask_local(store_reader(), "productive?"), HasSubstr(std::string("\n\n") + c.verdict + ".\n\n"))
        << c.day;
  }
}

// Weeks begin on Monday: on Sunday the 16th the range is still Mar 10 - Mar 16. Wednesday traced:
// 9000 + 5400 + 9059 = 23459 s, 6h 31m; productive 7200 + 5400 + 5459 = 18059 s, 5h 1m, and
// 18059/23459 is 76.98%, truncated to 76. A week answer has no Idle line and no categories.
TEST_F(LocalAssistantTest, WeekFromMondayToToday) {
  today_is(MONDAY);
  EXPECT_EQ(ask_local(store_reader(), "¿Y esta SEMANA?"),
            "Here's your week so far (Mar 10 - Mar 10):\n\n"
            "Total time: 2h 30m\n"
            "Productive: 2h 0m (80%)\n"
            "Meetings: 30m\n"
            "\nTime by client:\n"
            "  - Clínica Sonrisa Norte: 2h 0m\n"
            "  - Casa Lumbre: 30m\n");
  today_is(WEDNESDAY);
  EXPECT_EQ(ask_local(store_reader(), "What about this week?"),
            "Here's your week so far (Mar 10 - Mar 12):\n\n"
            "Total time: 6h 31m\n"
            "Productive: 5h 1m (76%)\n"
            "Meetings: 1h 30m\n"
            "\nTime by client:\n"
            "  - Clínica Sonrisa Norte: 3h 30m\n"
            "  - Casa Lumbre: 1h 30m\n"
            "  - EcoTienda Raíz: 1h 30m\n"
            "  - Unclassified: 1m\n");
  today_is(SUNDAY);
  EXPECT_EQ(ask_local(store_reader(), "week"),
            "Here's your week so far (Mar 10 - Mar 16):\n\n"
            "Total time: 6h 51m\n"
            "Productive: 5h 21m (78%)\n"
            "Meetings: 1h 30m\n"
            "\nTime by client:\n"
            "  - Clínica Sonrisa Norte: 3h 30m\n"
            "  - Casa Lumbre: 1h 30m\n"
            "  - EcoTienda Raíz: 1h 30m\n"
            "  - Academia Lexia: 20m\n"
            "  - Unclassified: 1m\n");
  today_is("2025-01-08T12:00:00Z");
  EXPECT_EQ(ask_local(store_reader(), "semana"), "No activity recorded this week yet.");
}

// A question that matches nothing ("hello") gets today's summary. Yesterday of Wednesday is Tue
// 11, all content_creation and 100% productive; Monday's yesterday, Mar 9, holds nothing.
TEST_F(LocalAssistantTest, DaySummariesForTodayYesterdayAndAnythingElse) {
  today_is(WEDNESDAY);
  EXPECT_EQ(ask_local(store_reader(), "¿Qué hice HOY?"), WEDNESDAY_SUMMARY);
  EXPECT_EQ(ask_local(store_reader(), "hello"), WEDNESDAY_SUMMARY);
  EXPECT_EQ(ask_local(store_reader(), "¿Y AYER?"),
            "Here's your summary for yesterday:\n\n"
            "Total time: 1h 30m\n"
            "Productive: 1h 30m (100%)\n"
            "Meetings: 0m\n"
            "Idle: 0m\n"
            "\nTime by client:\n"
            "  - EcoTienda Raíz: 1h 30m\n"
            "\nTime by category:\n"
            "  - content_creation: 1h 30m\n");
  today_is(MONDAY);
  EXPECT_EQ(ask_local(store_reader(), "yesterday"), "No activity recorded for yesterday.");
  today_is("2025-01-08T12:00:00Z");
  EXPECT_EQ(ask_local(store_reader(), "hello"), "No activity recorded for today.");
}

TEST_F(LocalAssistantTest, TimeWithoutAClientIsAClientLineOfItsOwn) {
  // A day of its own: 29 s, 30 s, 89 s and 177 s for clients, and 4 min without one.
  block("2025-04-01T09:00:00Z", 29, "nube-fit", "design");
  // Each client line rounds on its own: 29 → 0m, 30 → 1m, 89 → 1m, 177 → 3m. The total is the
  // rounded sum of seconds, 565 s → 9m. Lines are ordered by seconds, so Andes Outdoor (89 s)
  // comes before Bodega Alcor (30 s) at the same 1m.
  block("2025-04-01T09:01:00Z", 30, "bodega-alcor", "design");
  block("2025-04-01T09:02:00Z", 89, "andes-outdoor", "design");
  block("2025-04-01T09:04:00Z", 177, "casa-lumbre", "design");
  // A block with no client at all is "No client", apart from the "Unclassified" line for an id
  // missing from the list; its category, communication, still counts as productive.
  block("2025-04-01T09:08:00Z", 240, std::nullopt, "communication");
  today_is("2025-04-01T18:00:00Z");
  EXPECT_THAT(ask_local(store_reader(), "hoy"), HasSubstr("Total time: 9m\n"
                                                          "Productive: 9m (100%)\n"
                                                          "Meetings: 0m\n"
                                                          "Idle: 0m\n"
                                                          "\nTime by client:\n"
                                                          "  - No client: 4m\n"
                                                          "  - Casa Lumbre: 3m\n"
                                                          "  - Andes Outdoor: 1m\n"
                                                          "  - Bodega Alcor: 1m\n"
                                                          "  - NubeFit: 0m\n"));
  EXPECT_THAT(ask_local(store_reader(), "ranking"), HasSubstr("  1. No client - 4m\n  2. Casa Lumbre - 3m\n"));
  EXPECT_THAT(ask_local(store_reader(), "this week"), HasSubstr("  - No client: 4m\n"));
}

// With the activities table gone, day summaries and productivity give fixed apologies, while
// ranking and week answer as if the period were empty; no store error reaches the text.
TEST_F(LocalAssistantTest, UnreadableStoreGivesFixedTextsWithoutTheStoreError) {
  today_is(WEDNESDAY);
  test::exec_sql("DROP TABLE activities");
  EXPECT_EQ(ask_local(store_reader(), "hello"), "Sorry, I couldn't retrieve data for today.");
  EXPECT_EQ(ask_local(store_reader(), "ayer"), "Sorry, I couldn't retrieve data for yesterday.");
  EXPECT_EQ(ask_local(store_reader(), "productivity"), "Sorry, I couldn't calculate your productivity right now.");
  EXPECT_EQ(ask_local(store_reader(), "ranking this month"), "No activity recorded in the selected period.");
  EXPECT_EQ(ask_local(store_reader(), "this week"), "No activity recorded this week yet.");
}

// The agency server's assistant, on loopback.
class RemoteAssistantTest : public LocalAssistantTest {
 protected:
  void SetUp() override {
    LocalAssistantTest::SetUp();
    // The local fallback then equals WEDNESDAY_SUMMARY.
    today_is(WEDNESDAY);
  }
  void TearDown() override {
    // set_sync_config writes these shared settings; they are cleared under their own locks so the
    // next test starts with no URL or token.
    for (SyncSetting* s : {&API_URL, &DEVICE_TOKEN}) {
      std::lock_guard lock(s->mutex);
      s->value.reset();
    }
    LocalAssistantTest::TearDown();
  }

  void answer_with(int status, std::string body) {
    // Status and body are copied into the handler, which answers every request with them as JSON.
    server.set_handler([status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  TestServer server;
};

TEST_F(RemoteAssistantTest, PostsTheQuestionWithTheDeviceToken) {
  answer_with(200, R"({"answer": "  Trabajaste 2h.\n", "sources": []})");
  // The extra slashes after the base URL still lead to the path "/api/assistant".
  set_sync_config(server.base_url() + "//", "ot_dev_token");
  auto answer = ask_remote("¿Qué hice \"hoy\"?");
  ASSERT_TRUE(answer) << answer.error();
  // Leading spaces and the trailing newline are kept; the answer is not trimmed.
  EXPECT_EQ(*answer, "  Trabajaste 2h.\n");  // returned exactly as received

  ASSERT_EQ(server.request_count(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/assistant");
  EXPECT_EQ(request.header("Authorization"), "Bearer ot_dev_token");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"question":"¿Qué hice \"hoy\"?"})");
}

TEST_F(RemoteAssistantTest, EveryRemoteFailureHasItsErrorText) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error_prefix;
  };
  // Statuses give the code and reason phrase; a decode error carries detail after "decode: ";
  // whitespace including U+00A0 counts as blank. The 2 << 20 'a's make a 2 MiB answer, over the
  // 1048576-byte limit.
  const std::vector<Case> cases{
      {"server error", 500, "{}", "http 500 Internal Server Error"},
      {"forbidden", 403, R"({"answer": "no"})", "http 403 Forbidden"},
      {"no answer member", 200, R"({"reply": "hi"})", "decode: "},
      {"answer not a string", 200, R"({"answer": 42})", "decode: "},
      {"not JSON", 200, "<html>", "decode: "},
      {"nested 100,000 deep", 200, test::nested_json(100'000), "decode: "},
      {"blank answer", 200, R"({"answer": " \n\t\u00a0 "})", "empty answer"},
      {"answer over 1 MiB", 200, R"({"answer":")" + std::string(std::size_t{2} << 20, 'a') + R"("})",
       "send: the answer is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_with(c.status, c.body);
    auto answer = ask_remote("q", server.base_url(), "token");
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith(c.error_prefix));
    if (c.error_prefix != "decode: ") EXPECT_EQ(answer.error(), c.error_prefix);
    else EXPECT_GT(answer.error().size(), c.error_prefix.size());
  }
  // One request per case: a failure is not retried.
  EXPECT_EQ(server.request_count(), cases.size());

  // A redirect is not followed: the question and the token stay with the configured server.
  TestServer elsewhere;
  server.set_handler([&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", elsewhere.base_url() + "/api/assistant");
  });
  auto moved = ask_remote("q", server.base_url(), "token");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "http 307 Temporary Redirect");
  EXPECT_EQ(elsewhere.request_count(), 0u);

  // Once the scope ends its server is gone, so the port refuses and the error comes from sending.
  std::string gone_url;
  {
    TestServer gone;
    gone_url = gone.base_url();
  }
  auto refused = ask_remote("q", gone_url, "token");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("send: "));
}

// Both a missing and an empty token stop the question before any request.
TEST_F(RemoteAssistantTest, NothingIsSentWithoutUrlOrToken) {
  EXPECT_EQ(ask_remote("q", std::nullopt, "token").error(), "no api url");
  EXPECT_EQ(ask_remote("q", server.base_url(), std::nullopt).error(), "no device token");
  EXPECT_EQ(ask_remote("q", server.base_url(), "").error(), "no device token");
  EXPECT_EQ(server.request_count(), 0u);
}

// The log line names the failure but never the token.
TEST_F(RemoteAssistantTest, FallsBackToTheLocalAnswerWithOneLogLine) {
  answer_with(500, "{}");
  set_sync_config(server.base_url(), "ot_dev_secret");
  test::StderrCapture capture;
  EXPECT_EQ(ask_assistant(store_reader(), "hello"), WEDNESDAY_SUMMARY);
  const std::string log = capture.text();
  EXPECT_EQ(log, "[assistant] remote failed (http 500 Internal Server Error), using local fallback\n");
  EXPECT_THAT(log, Not(HasSubstr("ot_dev_secret")));
}

TEST_F(RemoteAssistantTest, EmptyTokenAnswersLocallyWithoutARequest) {
  set_sync_config(server.base_url(), "");
  test::StderrCapture capture;
  EXPECT_EQ(ask_assistant(store_reader(), "hoy"), WEDNESDAY_SUMMARY);
  EXPECT_EQ(capture.text(), "[assistant] remote failed (no device token), using local fallback\n");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(RemoteAssistantTest, RemoteAnswerIsPassedOn) {
  answer_with(200, R"({"answer": "Desde el servidor"})");
  set_sync_config(server.base_url(), "ot_dev_token");
  test::StderrCapture capture;
  EXPECT_EQ(ask_assistant(store_reader(), "hello"), "Desde el servidor");
  EXPECT_EQ(capture.text(), "");
}

// Through dispatch the same fallback applies; a null question is rejected before any request, so
// the server sees only two.
TEST_F(RemoteAssistantTest, AskAssistantAnswersThroughDispatch) {
  answer_with(503, "");
  set_sync_config(server.base_url(), "ot_dev_token");
  test::StderrCapture capture;
  EXPECT_EQ(dispatch_sync(test::test_store(), fake_platform, "ask_assistant", Json{{"question", "hello"}}),
            Json(WEDNESDAY_SUMMARY));
  EXPECT_EQ(capture.text(), "[assistant] remote failed (http 503 Service Unavailable), using local fallback\n");

  answer_with(200, R"({"answer": "Remoto"})");
  EXPECT_EQ(dispatch_sync(test::test_store(), fake_platform, "ask_assistant", Json{{"question", "hello"}}),
            Json("Remoto"));
  auto missing = dispatch_sync(test::test_store(), fake_platform, "ask_assistant", Json{{"question", nullptr}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("question"));
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace orbanel
