// What an uploaded activity may be: a table of figures, each stored or refused with its reason on
// both stores; the tracker's own blocks, made by its real monitor and store, never refused; and
// the answer through the real handler, read by the tracker's own sync pass.
#include "activity_checks.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "api/agency_server.h"
#include "core/commands/commands.h"
#include "core/store/store.h"
#include "core/sync/sync_pass.h"
#include "core/sync/sync_wire.h"
#include "core/tracking/activity_monitor.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "store/server_store.h"
#include "store_kinds.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

using namespace std::chrono;

Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// A minute of editor time; the rows below change what they test.
Json minute(const std::string& id) {
  Activity a;
  a.id = id;
  a.timestamp_start = at("2025-03-14T09:00:00Z");
  a.timestamp_end = a.timestamp_start + seconds(60);
  a.duration_seconds = 60;
  a.app_name = "Code";
  a.window_title = "main.cpp";
  a.category = "development";
  a.confidence_score = 0.5;
  return to_json(to_wire(a));
}

std::string batch_body(const std::vector<Json>& activities) {
  return Json{{"appVersion", "0.2.2"}, {"osVersion", "linux"}, {"activities", activities}}.dump();
}

std::vector<std::string> ids_of(const std::vector<Activity>& list) {
  std::vector<std::string> ids;
  for (const Activity& a : list) ids.push_back(a.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

class FiguresTest : public test_stores::StoreKindTest {
 protected:
  void SetUp() override {
    StoreKindTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto m = store->add_member("Luis", ROLE_MEMBER, token_hash("t"));
    ASSERT_TRUE(m) << m.error();
    member = *m;
  }

  Member member;
};

// One batch holds every row; each row's id is its name. An empty reason: stored.
TEST_P(FiguresTest, ImpossibleFiguresAreRefusedOneByOneAndTheRestOfTheBatchIsStored) {
  struct Row {
    const char* name;
    Json fields;  // over the minute of minute()
    std::string reason;
  };
  constexpr std::int64_t H = 3600;
  const std::vector<Row> rows = {
      {"a minute", {}, ""},
      {"a capped block of exactly 4 hours", {{"timestampEnd", "2025-03-14T13:00:00Z"}, {"durationSeconds", 4 * H}}, ""},
      // 240 one-minute checkpoints merged, each starting 0.9 s after the one before ended.
      {"a merged row whose gaps add up to 3.6 minutes",
       {{"timestampEnd", "2025-03-14T13:03:35.100Z"}, {"durationSeconds", 4 * H}},
       ""},
      {"a row merged over small overlaps", {{"timestampEnd", "2025-03-14T09:01:00Z"}, {"durationSeconds", 66}}, ""},
      {"a minute over is tolerated", {{"durationSeconds", 120}}, ""},
      {"a minute short is tolerated", {{"timestampEnd", "2025-03-14T09:01:40Z"}, {"durationSeconds", 40}}, ""},
      {"short of its span by the duration itself (merge gaps at their most)",
       {{"timestampEnd", "2025-03-14T09:03:20Z"}, {"durationSeconds", 100}},
       ""},
      {"a correction to a ten-hour day",
       {{"timestampEnd", "2025-03-14T19:00:00Z"}, {"durationSeconds", 10 * H}, {"manuallyCorrected", true}},
       ""},
      {"a correction over the day the clocks go back",
       {{"timestampStart", "2025-10-25T22:00:00.000Z"},
        {"timestampEnd", "2025-10-26T22:59:00.000Z"},
        {"durationSeconds", 25 * H - 60},
        {"manuallyCorrected", true}},
       ""},
      {"an idle row merged past 4 hours",
       {{"timestampEnd", "2025-03-14T14:00:00Z"}, {"durationSeconds", 5 * H}, {"isIdle", true}},
       ""},
      {"a start far in the future",
       {{"timestampStart", "2099-01-01T00:00:00Z"}, {"timestampEnd", "2099-01-01T00:01:00Z"}},
       ""},
      {"no length at all", {{"timestampEnd", "2025-03-14T09:00:00Z"}, {"durationSeconds", 0}}, ""},

      {"end before start", {{"timestampEnd", "2025-03-14T08:59:59.999Z"}, {"durationSeconds", 0}}, "end before start"},
      {"negative duration", {{"durationSeconds", -60}}, "negative duration"},
      {"INT64_MAX seconds", {{"durationSeconds", std::numeric_limits<std::int64_t>::max()}}, "longer than 4 hours"},
      {"400 days",
       {{"timestampEnd", "2026-04-18T09:00:00Z"}, {"durationSeconds", 400 * 24 * H}},
       "longer than 4 hours"},
      {"4 hours and a second",
       {{"timestampEnd", "2025-03-14T13:00:01Z"}, {"durationSeconds", 4 * H + 1}},
       "longer than 4 hours"},
      {"a correction of 25 hours and a second",
       {{"timestampEnd", "2025-03-15T10:00:01Z"}, {"durationSeconds", 25 * H + 1}, {"manuallyCorrected", true}},
       "longer than 25 hours"},
      {"an idle row of 400 days",
       {{"timestampEnd", "2026-04-18T09:00:00Z"}, {"durationSeconds", 400 * 24 * H}, {"isIdle", true}},
       "longer than 25 hours"},
      {"a minute and a second over", {{"durationSeconds", 121}}, "duration over the time from start to end"},
      {"an hour spanned, a minute counted",
       {{"timestampEnd", "2025-03-14T10:00:00Z"}},
       "duration far under the time from start to end"},
      {"short of its span by more than the duration",
       {{"timestampEnd", "2025-03-14T09:03:20Z"}, {"durationSeconds", 99}},
       "duration far under the time from start to end"},
      {"instants at both ends of what can be read",
       {{"timestampStart", "1678-01-01T00:00:00Z"}, {"timestampEnd", "2261-12-31T23:59:59Z"}},
       "duration far under the time from start to end"},
      {"a start that is no date-time",
       {{"timestampStart", "yesterday"}},
       "`timestampStart` must be an RFC 3339 date-time"},
      {"an end in month 13",
       {{"timestampEnd", "2025-13-01T00:00:00Z"}},
       "`timestampEnd` must be an RFC 3339 date-time"},
      {"a start past the year 2261",
       {{"timestampStart", "9999-01-01T00:00:00Z"}},
       "`timestampStart` must be an RFC 3339 date-time"},
      {"a fraction of a second", {{"durationSeconds", 60.5}}, "`durationSeconds` must be a 64-bit integer"},
      {"past 64 bits", {{"durationSeconds", std::uint64_t(1) << 63}}, "`durationSeconds` must be a 64-bit integer"},
  };
  std::vector<Json> activities;
  std::vector<std::string> stored_ids;
  std::vector<RejectedActivity> refused;
  for (const Row& row : rows) {
    Json a = minute(row.name);
    for (const auto& [key, value] : row.fields.items()) a[key] = value;
    activities.push_back(a);
    if (row.reason.empty()) {
      stored_ids.push_back(row.name);
    } else {
      refused.push_back(RejectedActivity{row.name, row.reason});
    }
  }
  auto upload = check_upload(batch_body(activities));
  ASSERT_TRUE(upload) << upload.error();
  EXPECT_EQ(upload->answer.received, rows.size());
  EXPECT_EQ(upload->answer.accepted, stored_ids.size());
  EXPECT_EQ(upload->answer.rejected, refused);

  ASSERT_TRUE(store->upsert_activities(member.id, upload->accepted, at("2025-03-14T15:00:00Z")));
  auto stored = store->activities_of(member.id);
  ASSERT_TRUE(stored) << stored.error();
  std::sort(stored_ids.begin(), stored_ids.end());
  EXPECT_EQ(ids_of(*stored), stored_ids);
}

INSTANTIATE_TEST_SUITE_P(Stores, FiguresTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// What is no batch at all is refused whole, with a reason that quotes nothing of it.
TEST(UploadShape, ABodyThatIsNoBatchIsRefusedWhole) {
  const std::string good = minute("g").dump();
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"({"appVersion":"1","osVersion":"linux","activities":[)" + good + R"(,{"durationSeconds":1e400}]})",
       "a number in the body is out of range"},
      {R"({"appVersion":"1","osVersion":"linux","activities":[{"id":"x","durationSeconds":-1e400}]})",
       "a number in the body is out of range"},
      // The reader takes only well-formed UTF-8, raw or escaped; the tracker writes nothing else.
      {"{\"appVersion\":\"caf\xe9\",\"osVersion\":\"linux\",\"activities\":[]}", "invalid JSON at byte 20"},
      {R"({"appVersion":"\ud800","osVersion":"linux","activities":[]})", "invalid JSON at byte 22"},
      {batch_body({minute("a"),
                   [] {
                     Json a = minute("b");
                     a["durationSeconds"] = "60";
                     return a;
                   }()}),
       "activities[1]: `durationSeconds` must be a 64-bit integer"},
      {batch_body({[] {
         Json a = minute("b");
         a["timestampStart"] = 7;
         return a;
       }()}),
       "activities[0]: `timestampStart` must be a string"},
      {batch_body({[] {
         Json a = minute("b");
         a.erase("id");
         return a;
       }()}),
       "activities[0]: missing `id`"},
  };
  for (const auto& [body, reason] : rows) {
    SCOPED_TRACE(reason);
    auto r = check_upload(body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), reason);
  }
}

// ---- the tracker's own blocks ----

class TrackerBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tracking_status();
    set_app_clock(&clock);
  }
  void TearDown() override {
    set_app_clock(nullptr);
    reset_tracking_status();
  }

  // Samples every `cycle` seconds (3 s plus the work of a cycle) until `until` seconds after t0.
  void samples(double from, double until, double cycle, std::optional<WindowInfo> front, double idle = 0) {
    for (double s = from; s < until; s += cycle) {
      clock.advance(t0 + duration_cast<Nanos>(duration<double>(s)) - clock.now());
      fake.edit([&](auto& sc) {
        sc.front = front;
        sc.idle = idle;
      });
      monitor.poll();
    }
  }

  // What the server makes of the tracker's unsynced rows, uploaded as the sync pass sends them.
  CheckedUpload judged() {
    auto rows = store.get_unsynced(1000);
    EXPECT_TRUE(rows) << rows.error();
    auto upload = check_upload(body_text(make_payload(fake.os_name(), rows.value_or(std::vector<Activity>{}))));
    EXPECT_TRUE(upload) << upload.error();
    return upload.value_or(CheckedUpload{});
  }

  test::TempDir dir;
  Store& store = test::open_fresh_store(dir);
  FakeClock clock;
  FakePlatform fake;
  const Instant t0 = clock.now();
  ActivityMonitor monitor{store, fake};
};

TEST_F(TrackerBlocksTest, TheMonitorsMergedRowsCorrectionsAndRepairsAreNeverRefused) {
  const WindowInfo editor{"Code", "main.cpp"};
  // Just under 4 hours in one window, sampled every 3.07 s: 61-s checkpoints each starting
  // 0.4 s after the one before ended, merged into one row that spans well over a minute more
  // than its duration counts.
  samples(0, 14'330, 3.07, editor);
  // The browser for a while, then ten minutes without input.
  samples(14'330, 14'500, 3.07, WindowInfo{"Firefox", "Inbox"});
  samples(14'500, 15'200, 3.07, WindowInfo{"Firefox", "Inbox"}, 600);
  samples(15'200, 15'300, 3.07, editor);

  auto rows = store.get_unsynced(1000);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_GE(rows->size(), 3u);
  const Activity& merged = rows->front();
  EXPECT_LE(merged.duration_seconds, MAX_BLOCK_SECONDS);
  EXPECT_GT(duration_cast<seconds>(merged.timestamp_end - merged.timestamp_start).count() - merged.duration_seconds,
            SPAN_TOLERANCE_SECONDS)
      << "the merge gaps this test is about";
  auto upload = judged();
  EXPECT_TRUE(upload.answer.rejected.empty())
      << upload.answer.rejected.front().id << ": " << upload.answer.rejected.front().reason;
  EXPECT_EQ(upload.accepted.size(), rows->size());

  // The user's corrections, as the page's editor sends them (moved to days the monitor's rows do
  // not touch, which an edit may not overlap, and before the present moment, which an edit may
  // not pass): a whole working day, and one block that starts before midnight on the day the
  // clocks go back.
  ASSERT_TRUE(
      store.update_activity_times(rows->at(1).id, "2025-03-12T08:00:00.000Z", "2025-03-12T18:00:00.000Z", 36'000));
  ASSERT_TRUE(
      store.update_activity_times(rows->at(2).id, "2024-10-26T22:00:00.000Z", "2024-10-27T22:59:00.000Z", 89'940));
  upload = judged();
  EXPECT_TRUE(upload.answer.rejected.empty())
      << upload.answer.rejected.front().id << ": " << upload.answer.rejected.front().reason;
}

// One window kept longer than 4 hours: the stored row stops growing at the block limit and the
// next pieces make a row of their own, so every version the tracker uploads is taken.
TEST_F(TrackerBlocksTest, AWindowKeptPastFourHoursMakesRowsTheServerTakes) {
  samples(0, 5 * 3600, 3.07, WindowInfo{"Code", "main.cpp"});
  auto rows = store.get_unsynced(1000);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_GE(rows->size(), 2u);
  for (const Activity& row : *rows) EXPECT_LE(row.duration_seconds, MAX_BLOCK_SECONDS);
  const auto upload = judged();
  EXPECT_TRUE(upload.answer.rejected.empty()) << upload.answer.rejected.front().reason;
  EXPECT_EQ(upload.accepted.size(), rows->size());
}

// ---- the answer through the real handler ----

class UploadAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    ASSERT_TRUE(init_crypto());
    auto s = open_sqlite_store((server_dir.path() / "server.db").string());
    ASSERT_TRUE(s) << s.error();
    store = std::move(*s);
    token = new_device_token();
    auto m = store->add_member("Luis", ROLE_MEMBER, token_hash(token));
    ASSERT_TRUE(m) << m.error();
    member = *m;
    ServerOptions options;
    options.log_requests = false;
    auto started = AgencyServer::start(*store, options);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    test::open_fresh_store(app_dir);
  }
  void TearDown() override {
    if (server) server->stop();
  }

  httplib::Result post(const std::string& body) {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10, 0);
    return c.Post("/api/sync", {{"Authorization", "Bearer " + token}}, body, "application/json");
  }

  FakePlatform platform;
  test::TempDir server_dir, app_dir;
  std::unique_ptr<ServerStore> store;
  std::unique_ptr<AgencyServer> server;
  std::string token;
  Member member;
};

TEST_F(UploadAnswerTest, TheAnswerCountsTheStoredAndNamesEachRefusedIdWithItsReason) {
  Json backwards = minute("backwards");
  backwards["timestampEnd"] = "2025-03-14T08:00:00Z";
  Json fraction = minute("fraction");
  fraction["durationSeconds"] = 1.5;
  auto res = post(batch_body({minute("fine"), backwards, fraction}));
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"received":3,"accepted":1,"rejected":[{"id":"backwards","reason":"end before start"},)"
                       R"({"id":"fraction","reason":"`durationSeconds` must be a 64-bit integer"}]})");
  EXPECT_EQ(ids_of(*store->activities_of(member.id)), std::vector<std::string>{"fine"});

  // A clean batch is answered as it always was; a number no reader holds is the sender's fault.
  res = post(batch_body({minute("fine")}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"received":1,"accepted":1})");
  res = post(R"({"appVersion":"1","osVersion":"linux","activities":[{"id":"x","durationSeconds":1e400}]})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, R"({"error":"a number in the body is out of range"})");
}

// The tracker's pass against the real handler: the refused row is told once and marked with
// the rest, so it never comes back.
TEST_F(UploadAnswerTest, TheTrackersPassLogsEachRefusedIdAndMarksTheWholeBatch) {
  Activity fine = wire_activity_from_json(minute("fine"))->activity;
  Activity backwards = fine;
  backwards.id = "backwards";
  backwards.timestamp_end = backwards.timestamp_start - seconds(60);
  ASSERT_TRUE(test::test_store().insert_activity(fine));
  ASSERT_TRUE(test::test_store().insert_activity(backwards));
  set_sync_config(server->base_url(), token);

  test::StderrCapture errors;
  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 2u);
  EXPECT_EQ(pass->marked, 2u);
  EXPECT_EQ(errors.text(), "[sync] server refused backwards: end before start\n");
  EXPECT_TRUE(test::test_store().get_unsynced(10)->empty());
  EXPECT_EQ(ids_of(*store->activities_of(member.id)), std::vector<std::string>{"fine"});
}

// The round trip of a block the agency refuses, against the real handler: refused, shown on
// Today's list with its reason and not sent again as it is, corrected there, then taken.
TEST_F(UploadAnswerTest, ARefusedBlockIsShownUntilItsCorrectionIsTaken) {
  Activity fine = wire_activity_from_json(minute("fine"))->activity;
  // A correction an older build let through: thirty hours in one block.
  Activity long_day = fine;
  long_day.id = "long-day";
  long_day.timestamp_start = at("2025-03-12T06:00:00Z");
  long_day.timestamp_end = long_day.timestamp_start + hours(30);
  long_day.duration_seconds = 30 * 3600;
  long_day.manually_corrected = true;
  ASSERT_TRUE(test::test_store().insert_activity(fine));
  ASSERT_TRUE(test::test_store().insert_activity(long_day));
  set_sync_config(server->base_url(), token);
  const auto row_json = [&] {
    auto day = dispatch_sync(test::test_store(), platform, "get_activities_for_date", Json{{"date", "2025-03-12"}});
    EXPECT_TRUE(day && day->size() == 1u) << (day ? day->dump() : day.error());
    return day && day->size() == 1u ? (*day)[0] : Json();
  };

  test::StderrCapture errors;
  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 2u);
  EXPECT_EQ(ids_of(*store->activities_of(member.id)), std::vector<std::string>{"fine"});
  EXPECT_EQ(errors.text(), "[sync] server refused long-day: longer than 25 hours\n");
  EXPECT_EQ(row_json()["serverRefusal"], "longer than 25 hours");

  // Not sent again as it is: the next pass has nothing to upload.
  pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 0u);
  EXPECT_EQ(row_json()["serverRefusal"], "longer than 25 hours");

  // The tracker itself refuses a correction the agency would refuse, with the same reason.
  auto edited = dispatch_sync(test::test_store(), platform, "update_activity_times",
                              Json{{"id", "long-day"},
                                   {"start", "2025-03-12T06:00:00.000Z"},
                                   {"end", "2025-03-13T08:00:00.000Z"},
                                   {"duration", 26 * 3600}});
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), "longer than 25 hours");

  // Corrected to a working day: the mark goes, the block goes out again and is taken.
  edited = dispatch_sync(test::test_store(), platform, "update_activity_times",
                         Json{{"id", "long-day"},
                              {"start", "2025-03-12T08:00:00.000Z"},
                              {"end", "2025-03-12T18:00:00.000Z"},
                              {"duration", 36'000}});
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(row_json()["serverRefusal"], nullptr);
  EXPECT_EQ(row_json()["synced"], false);
  pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 1u);
  EXPECT_EQ(pass->marked, 1u);
  EXPECT_EQ(row_json()["serverRefusal"], nullptr);
  EXPECT_EQ(row_json()["synced"], true);
  auto held = store->activities_of(member.id);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(ids_of(*held), (std::vector<std::string>{"fine", "long-day"}));
  const auto corrected = std::ranges::find(*held, std::string("long-day"), &Activity::id);
  ASSERT_NE(corrected, held->end());
  EXPECT_EQ(corrected->duration_seconds, 36'000);
}

}  // namespace
}  // namespace orbanel::server
