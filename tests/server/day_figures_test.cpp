// One member's day counted on both sides: the tracker's commands on its own SQLite store, and
// the server's team summary and assistant on the uploaded copy of the same blocks, on both of the
// server's stores. Every side must give the same worked, productive, meeting and idle seconds
// and the same time per client and per category.
#include "day_figures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/assistant/assistant.h"
#include "core/commands/commands.h"
#include "core/config/agency_config.h"
#include "core/store/store.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "store_kinds.h"
#include "support/scratch_postgres.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// The commands here probe nothing of the machine.
FakePlatform fake_platform;

// The parse result is dereferenced directly, so callers pass only well-formed RFC 3339 literals.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// In mid-March Madrid is one hour ahead of UTC, so this local day runs from 2025-03-13T23:00Z to
// 2025-03-14T23:00Z. The last three blocks below sit on either side of those edges: only the
// 23:30Z one is inside.
constexpr const char* DAY = "2025-03-14";  // Madrid: UTC+1
// 15:00Z is 16:00 in Madrid on DAY, so the tracker's "today" and the server's now both fall on
// DAY.
constexpr const char* NOW = "2025-03-14T15:00:00Z";

// One block of the fixture. `seconds` may be negative, to check that such a duration adds nothing;
// idle and meeting default to false.
struct Row {
  const char* name;
  const char* start;
  std::int64_t seconds;
  std::optional<std::string> client;
  std::optional<std::string> category;
  bool idle = false;
  bool meeting = false;
};

// The day's blocks: every kind the rule has to place.
const Row ROWS[] = {
    {"idle", "2025-03-14T08:00:00Z", 600, std::nullopt, "idle", true},
    {"idle with a client (an older build's)", "2025-03-14T11:00:00Z", 100, "casa-lumbre", "idle", true},
    {"break", "2025-03-14T08:10:00Z", 300, "internal", "break"},
    {"meeting", "2025-03-14T08:15:00Z", 1800, "casa-lumbre", "meeting", false, true},
    {"unclassified: no category, no client", "2025-03-14T08:45:00Z", 120, std::nullopt, std::nullopt},
    {"the text 'unknown': a group of its own", "2025-03-14T08:47:00Z", 120, std::nullopt, "unknown"},
    {"first client", "2025-03-14T09:00:00Z", 900, "casa-lumbre", "development"},
    {"second client, as much time in all", "2025-03-14T09:15:00Z", 2640, "verdemar-hoteles", "content_creation"},
    {"a client neither side knows", "2025-03-14T10:00:00Z", 240, "ghost", "design"},
    {"a negative duration counts nothing", "2025-03-14T10:10:00Z", -50, "verdemar-hoteles", "development"},
    {"local 00:30 of the day", "2025-03-13T23:30:00Z", 60, "verdemar-hoteles", "email"},
    {"local 23:59 the day before", "2025-03-13T22:59:00Z", 999, "casa-lumbre", "development"},
    {"local midnight the day after", "2025-03-14T23:00:00Z", 999, "casa-lumbre", "development"},
};

// Ids run block-1 upward in the order of ROWS, so the tracker and the server receive identical ids
// and content.
std::vector<Activity> day_blocks() {
  std::vector<Activity> out;
  int n = 0;
  for (const Row& r : ROWS) {
    Activity a;
    a.id = "block-" + std::to_string(++n);
    a.timestamp_start = at(r.start);
    // The end is never before the start: a negative duration gives an empty interval, while the
    // negative figure itself still goes into duration_seconds.
    a.timestamp_end = a.timestamp_start + std::chrono::seconds(std::max<std::int64_t>(r.seconds, 0));
    a.duration_seconds = r.seconds;
    a.app_name = "App";
    a.window_title = r.name;
    a.client_id = r.client;
    a.category = r.category;
    a.confidence_score = 0.75;
    a.is_idle = r.idle;
    a.is_meeting = r.meeting;
    out.push_back(a);
  }
  return out;
}

// The figures as the Team view reads them, from any side's JSON.
Json figures(const Json& j) {
  // Only these five keys are compared, since each side's JSON carries other fields of its own.
  // byCategory is checked apart because not every side has it.
  return Json{{"totalSeconds", j["totalSeconds"]},
              {"productiveSeconds", j["productiveSeconds"]},
              {"meetingSeconds", j["meetingSeconds"]},
              {"idleSeconds", j["idleSeconds"]},
              {"byClient", j["byClient"]}};
}

class DayFiguresTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The time zone is set before any store is opened or any day computed, so every side cuts the
  // day at Madrid's midnight.
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    // The code under test reads the fake clock, pinned at NOW, until TearDown clears it.
    set_app_clock(&clock);
    ASSERT_TRUE(init_crypto());
    // The tracker's own store is filled first; the server store of the kind under test then gets
    // the same list.
    test::open_fresh_store(tracker_dir);
    for (const Activity& a : day_blocks()) ASSERT_TRUE(test::test_store().insert_activity(a));

    std::string skip;
    store = test_stores::open_store_of_kind(GetParam(), server_dir, skip);
    // A store kind that cannot run here leaves a reason in `skip`, and the test is skipped rather
    // than failed.
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(store);
    auto m = store->add_member("Luis", ROLE_MEMBER, token_hash("token-luis"));
    ASSERT_TRUE(m) << m.error();
    member = *m;
    // The blocks are uploaded as this member, with NOW as the upload time.
    ASSERT_TRUE(store->upsert_activities(member.id, day_blocks(), at(NOW)));
  }
  // Clock and time zone are put back so later tests in the process do not inherit Madrid or the
  // fake clock.
  void TearDown() override {
    set_app_clock(nullptr);
    ::unsetenv("TZ");
    ::tzset();
  }

  // Runs a tracker command on the tracker's store. A failed command is reported and yields an
  // empty Json, which then fails the comparisons.
  static Json tracker(std::string_view command, const Json& args) {
    auto r = dispatch_sync(test::test_store(), fake_platform, command, args);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(Json());
  }

  FakeClock clock{at(NOW)};
  test::TempDir tracker_dir;
  test::TempDir server_dir;
  std::unique_ptr<ServerStore> store;
  Member member;
  // Client names and colours come from the agency's seed list. "ghost" is not in it, hence its
  // empty name in the expected figures.
  const std::vector<Client>& clients = agency_config().seed_clients;
};

TEST_P(DayFiguresTest, TrackerTeamSummaryAndAssistantCountTheSameDay) {
  // The rule itself: idle time apart, meetings inside the total, ties between clients and
  // between the two "unknown" groups in the order of their keys.
  const Json expected = Json::parse(R"({"totalSeconds":6180,"productiveSeconds":4380,"meetingSeconds":1800,
    "idleSeconds":700,"byClient":[
      {"clientId":"casa-lumbre","clientName":"Casa Lumbre","seconds":2700,"color":"#f97316"},
      {"clientId":"verdemar-hoteles","clientName":"Verdemar Hoteles","seconds":2700,"color":"#0ea5e9"},
      {"clientId":"internal","clientName":"Internal","seconds":300,"color":"#64748b"},
      {"clientId":"ghost","clientName":"","seconds":240,"color":"#6366f1"}]})");
  // Idle blocks appear in neither list. The block with no category and the one whose category is
  // the text "unknown" stay two separate entries of 120 s each.
  const Json expected_categories = Json::parse(R"([{"category":"content_creation","seconds":2640},
    {"category":"meeting","seconds":1800},{"category":"development","seconds":900},{"category":"break","seconds":300},
    {"category":"design","seconds":240},{"category":"unknown","seconds":120},{"category":"unknown","seconds":120},
    {"category":"email","seconds":60}])");

  // The non-idle blocks of DAY add to 6180 s: break 300, meeting 1800, the two unknowns 240,
  // clients 900 + 2640 + 240 + 60, and the negative block 0. Productive 4380 is that total less
  // the meeting's 1800. Idle is 600 + 100. casa-lumbre is 1800 + 900 and verdemar-hoteles is 2640
  // + 60, so both are 2700.
  const Json app_day = tracker("get_daily_summary", Json::object());
  const Json app_range = tracker("get_range_summary", Json{{"from", DAY}, {"to", DAY}});
  // The team summary is asked at NOW and must hold exactly the one member added in SetUp.
  auto team = team_summary(*store, member, clients, at(NOW));
  ASSERT_TRUE(team) << team.error();
  ASSERT_EQ((*team)["members"].size(), 1u);
  // member_day_reader returns a reader, which is then called for DAY; the assistant below uses the
  // same reader.
  auto server_day = member_day_reader(*store, member.id, clients)(DAY);
  ASSERT_TRUE(server_day) << server_day.error();

  const struct {
    const char* side;
    Json day;
  } sides[] = {
      {"tracker: get_daily_summary", app_day},
      {"tracker: get_range_summary of the day", app_range},
      {"server: team summary", (*team)["members"][0]},
      {"server: the assistant's day", to_json(*server_day)},
  };
  for (const auto& s : sides) {
    SCOPED_TRACE(s.side);
    EXPECT_EQ(figures(s.day), expected);
    if (s.day.contains("byCategory")) {
      EXPECT_EQ(s.day["byCategory"], expected_categories);
    }
  }

  // The assistant answers the same on both sides, from those same figures.
  const DaySummaryReader app_reader = [](const std::string& date) {
    // The tracker side's reader reads straight from the tracker's store, so both readers answer
    // for the same date from the same blocks.
    return test::test_store().get_daily_summary(date);
  };
  const DaySummaryReader server_reader = member_day_reader(*store, member.id, clients);
  for (const char* question : {"hola", "¿Soy productivo hoy?", "ranking de hoy", "¿cuánto con casa lumbre hoy?"}) {
    SCOPED_TRACE(question);
    // Each question's full answer must match between the two readers, covering the greeting,
    // productivity, ranking and per-client questions.
    EXPECT_EQ(ask_local(server_reader, question), ask_local(app_reader, question));
  }
  // 6180 s is 103 min, shown as 1h 43m. 4380 s is 73 min, shown as 1h 13m, and 4380 / 6180 is
  // 70.9%, shown as 70%. The 700 s of idle, 11.7 min, is shown as 12m.
  EXPECT_THAT(ask_local(server_reader, "hola"),
              ::testing::StartsWith("Here's your summary for today:\n\nTotal time: 1h 43m\nProductive: 1h 13m (70%)\n"
                                    "Meetings: 30m\nIdle: 12m\n"));
}

// The suite runs once per server store kind, and the parameter text also names each instance.
INSTANTIATE_TEST_SUITE_P(Stores, DayFiguresTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orbanel::server
