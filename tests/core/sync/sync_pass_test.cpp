#include "core/sync/sync_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "core/base/result.h"
#include "core/commands/commands.h"
#include "core/records/activity_limits.h"
#include "support/waiting.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;
using orbanel::test::StderrCapture;

class SyncPassTest : public SyncFixture {};

TEST_F(SyncPassTest, BacklogOf600DrainsOldestFirstInOneWakeThenHeartbeats) {
  connect();
  // Inserted in shuffled order: the batch order must come from the start times.
  std::vector<int> order(600);
  for (int i = 0; i < 600; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) ASSERT_TRUE(test::test_store().insert_activity(numbered_activity(i)));

  StderrCapture errors;
  LoopRunner loop(clock, platform);
  clock.advance(SYNC_FIRST_WAIT - seconds(1));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(server.request_count(), 0u) << "no pass before 10 s";
  loop.advance_and_wait(seconds(1));

  // Full batches are followed at once by the next pass; the short third one ends the run.
  const std::size_t sizes[] = {250, 250, 100};
  ASSERT_EQ(server.request_count(), 3u);
  for (int pass = 0; pass < 3; ++pass) {
    const auto ids = ids_in(server.requests()[pass]);
    ASSERT_EQ(ids.size(), sizes[pass]);
    for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], numbered_activity(int(pass * 250 + k)).id);
  }
  EXPECT_TRUE(unsynced_ids().empty());

  clock.advance(SYNC_INTERVAL - seconds(1));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(server.request_count(), 3u) << "after a short batch the next pass waits 300 s";
  loop.advance_and_wait(seconds(1));
  loop.next_pass();
  ASSERT_EQ(server.request_count(), 5u);
  EXPECT_EQ(body_json(server.requests()[3])["activities"], Json::array());
  EXPECT_EQ(body_json(server.requests()[4])["activities"], Json::array());
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SyncPassTest, OnlyAFullUploadedBatchStartsTheNextPassAtOnce) {
  struct Row {
    const char* name;
    int backlog;
    int failing_request;                   // answered 500 (-1: none)
    std::vector<std::size_t> first_wake;   // batch sizes sent when the loop first wakes
    std::vector<std::size_t> second_wake;  // and 300 s later
    int failure_lines;
  };
  const std::vector<Row> rows = {
      {"exactly two batches: the drain ends with a heartbeat", 500, -1, {250, 250, 0}, {0}, 0},
      {"a failed full upload stops the drain until the next wake", 600, 1, {250, 250}, {250, 100}, 1},
      {"a short first batch waits", 10, -1, {10}, {0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    orbanel::test::exec_sql("DELETE FROM activities");
    server.clear_requests();
    connect();
    insert_numbered(0, row.backlog);
    std::atomic<int> seen{0};
    server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
      if (seen++ == row.failing_request) {
        res.status = 500;
        return;
      }
      answer_ok(req, res);
    });
    StderrCapture errors;
    std::vector<std::size_t> sizes;
    FakeClock row_clock;  // a loop of its own per row: sleep counts start from zero
    set_app_clock(&row_clock);
    {
      LoopRunner loop(row_clock, platform);
      loop.first_pass();
      for (const auto& r : server.requests()) sizes.push_back(ids_in(r).size());
      EXPECT_EQ(sizes, row.first_wake);
      loop.next_pass();
    }
    sizes.clear();
    const auto all = server.requests();
    for (std::size_t i = row.first_wake.size(); i < all.size(); ++i) sizes.push_back(ids_in(all[i]).size());
    EXPECT_EQ(sizes, row.second_wake);
    const std::string text = errors.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), row.failure_lines) << text;
    EXPECT_TRUE(unsynced_ids().empty());
    set_app_clock(&clock);
  }
}

// Corrections go out with the next pass even when no activity waits; only those the server says
// it has dealt with are not sent again, and the closed months it lists replace the device's.
TEST_F(SyncPassTest, TheWorkingDayRecordGoesOutUntilTheServerHasIt) {
  connect();
  Store& store = test::test_store();
  const Instant t = base_instant();
  ASSERT_TRUE(store.add_day_correction(
      {"c1", "2025-03-14", "member", t, CorrectionField::start, std::nullopt, TimeSpan{t, t}, "Olvidé pausar"}));
  // An older server: it answers, but names nothing.
  ASSERT_TRUE(run_sync_pass(store, platform.os_name()));
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(body_json(server.requests()[0])["dayCorrections"][0]["id"], "c1");
  EXPECT_EQ(store.get_unsynced_corrections(10)->size(), 1u) << "unheard, it goes again";

  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"received":0,"accepted":0,"correctionsHandled":["c1"],)"
                    R"("closedMonths":[{"month":"2025-02","closedAt":"2025-03-01T09:00:00Z"}]})",
                    "application/json");
  });
  ASSERT_TRUE(run_sync_pass(store, platform.os_name()));
  EXPECT_EQ(store.get_unsynced_corrections(10)->size(), 0u);
  EXPECT_EQ(store.closed_months(), (std::vector<ClosedMonth>{{"2025-02", parse_rfc3339("2025-03-01T09:00:00Z")->utc}}));
  ASSERT_TRUE(run_sync_pass(store, platform.os_name()));
  EXPECT_EQ(body_json(server.requests().back()).contains("dayCorrections"), false) << "a plain heartbeat again";
}

TEST_F(SyncPassTest, AValidReplyMarksTheWholeBatchWhateverItAccepted) {
  connect();
  insert_numbered(0, 3);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"received":3,"accepted":0})", "application/json");
  });
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  EXPECT_TRUE(unsynced_ids().empty());
}

// Titles kept back by the agency's policy leave the stored rows whole, and the rows are marked
// synced all the same (they are compared with what the store holds, not with what went out).
TEST_F(SyncPassTest, APolicyWithoutTitlesStillMarksTheRowsAndKeepsTheTitlesHere) {
  connect();
  insert_numbered(0, 2);
  ASSERT_TRUE(test::test_store().set_upload_policy(UploadPolicy::app_only));
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"received":2,"accepted":2})", "application/json");
  });
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  const Json body = body_json(sent[0]);
  for (const Json& a : body.at("activities")) {
    EXPECT_EQ(a.at("windowTitle"), "");
    EXPECT_EQ(a.at("appName"), "Code");
  }
  EXPECT_TRUE(unsynced_ids().empty());
  const auto kept = test::test_store().get_activities(local_date_text(numbered_activity(0).timestamp_start));
  ASSERT_TRUE(kept);
  ASSERT_FALSE(kept->empty());
  EXPECT_EQ((*kept)[0].window_title, "file 0");
}

// An activity the server refuses would be refused again as it is: each is told once on standard
// error and the whole batch is marked, so that it never holds the uploads back.
TEST_F(SyncPassTest, EachRefusedIdIsLoggedOnceAndTheWholeBatchIsMarked) {
  connect();
  insert_numbered(0, 4);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"received":4,"accepted":2,"rejected":[{"id":"act-0001","reason":"end before start"},)"
                    R"({"id":"act-0003\nforged line","reason":"negative duration","hint":"extra keys ignored"}]})",
                    "application/json");
  });
  StderrCapture errors;
  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 4u);
  EXPECT_EQ(pass->marked, 4u);
  EXPECT_EQ(errors.text(),
            "[sync] server refused act-0001: end before start\n"
            "[sync] server refused act-0003 forged line: negative duration\n");
  EXPECT_TRUE(unsynced_ids().empty());
  // The refused row keeps the reason for the member to see; an id the batch never held is nobody's.
  auto day = test::test_store().get_activities(local_date_text(base_instant()));
  ASSERT_TRUE(day) << day.error();
  std::vector<std::optional<std::string>> refusals;
  for (const Activity& a : *day) refusals.push_back(a.server_refusal);
  EXPECT_EQ(refusals,
            (std::vector<std::optional<std::string>>{std::nullopt, "end before start", std::nullopt, std::nullopt}));
  EXPECT_EQ(sync_state().last_error, std::nullopt);
}

// Answers an upload as the agency's server judges it: the activities whose figures the shared
// limits hold impossible are refused with their reasons, the rest taken.
void answer_judging(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/api/clients") {
    res.status = 304;
    return;
  }
  const auto payload = parse_sync_payload(req.body);
  ASSERT_TRUE(payload) << payload.error();
  SyncResponse answer;
  answer.received = std::uint32_t(payload->activities.size());
  for (const WireActivity& w : payload->activities) {
    if (auto why = impossible_figures(w.activity)) {
      answer.rejected.push_back(RejectedActivity{w.activity.id, *why});
    } else {
      ++answer.accepted;
    }
  }
  res.set_content(to_json(answer).dump(), "application/json");
}

// The round trip of a refused block through the store, the commands and the passes: refused,
// shown on its day with the reason, not sent again as it is, corrected, sent again and taken.
TEST_F(SyncPassTest, ARefusedBlockIsShownAndGoesAgainOnlyOnceCorrected) {
  connect();
  server.set_handler(answer_judging);
  // A correction an older build let through: thirty hours in one block.
  Activity long_day = numbered_activity(0);
  long_day.timestamp_start = parse_rfc3339("2025-03-12T06:00:00Z")->utc;
  long_day.timestamp_end = long_day.timestamp_start + hours(30);
  long_day.duration_seconds = 30 * 3600;
  long_day.manually_corrected = true;
  ASSERT_TRUE(test::test_store().insert_activity(long_day));
  insert_numbered(1, 1);
  const auto shown = [&] {
    auto day = dispatch_sync(test::test_store(), platform, "get_activities_for_date", Json{{"date", "2025-03-12"}});
    EXPECT_TRUE(day && day->size() == 1u) << (day ? day->dump() : day.error());
    return day && day->size() == 1u ? (*day)[0] : Json();
  };

  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 2u);
  EXPECT_EQ(pass->marked, 2u);
  EXPECT_EQ(shown()["serverRefusal"], "longer than 25 hours");

  // Not sent again as it is: the next pass has nothing but a heartbeat to send.
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  EXPECT_EQ(body_json(server.requests().back())["activities"], Json::array());

  // A correction the agency would refuse again is refused at once, with its reason.
  const auto edit = [&](const char* end, std::int64_t duration) {
    return dispatch_sync(
        test::test_store(), platform, "update_activity_times",
        Json{{"id", long_day.id}, {"start", "2025-03-12T08:00:00.000Z"}, {"end", end}, {"duration", duration}});
  };
  auto edited = edit("2025-03-13T09:01:00.000Z", 25 * 3600 + 60);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), "longer than 25 hours");
  EXPECT_EQ(shown()["serverRefusal"], "longer than 25 hours");

  // A working day instead: the mark goes, and the block goes out again and is taken.
  edited = edit("2025-03-12T18:00:00.000Z", 36'000);
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(shown()["serverRefusal"], nullptr);
  pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 1u);
  const Json sent = body_json(server.requests().back())["activities"];
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["durationSeconds"], 36'000);
  EXPECT_FALSE(sent[0].contains("serverRefusal"));
  EXPECT_EQ(shown()["serverRefusal"], nullptr);
  EXPECT_EQ(shown()["synced"], true);
  EXPECT_TRUE(unsynced_ids().empty());
}

TEST_F(SyncPassTest, FailedUploadsLeaveRowsUnsyncedAndTheLoopLogsEachPassWithoutBackOff) {
  connect();
  insert_numbered(0, 4);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content("invalid token", "text/plain");
  });
  StderrCapture errors;
  {
    LoopRunner loop(clock, platform);
    loop.first_pass();
    loop.next_pass();
  }
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(unsynced_ids().size(), 4u);
  const std::string line = "[sync] batch failed: http 401 Unauthorized: invalid token\n";
  EXPECT_EQ(errors.text(), line + line);
}

// What the Settings view reads: the pending count follows the store, a failure shows until the
// next accepted batch or answered heartbeat, and a failed heartbeat changes nothing.
TEST_F(SyncPassTest, SyncStatusTellsTheLastUploadThePendingRowsAndTheLastFailure) {
  const auto status = [this] {
    return dispatch_sync(test::test_store(), platform, "get_sync_status", Json::object()).value();
  };
  EXPECT_EQ(status(), Json::parse(R"({"configured":false,"lastUploadAt":null,"pending":0,"lastError":null,
    "lastErrorAt":null})"));
  connect();
  insert_numbered(0, 3);
  int answer = 503;
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (answer == 200) return answer_ok(req, res);
    res.status = answer;
    res.set_content("down for maintenance", "text/plain");
  });
  struct Step {
    const char* name;
    int answer;
    int new_rows;
    bool pass_ok;
    Json expected;
  } steps[] = {
      {"refused upload", 503, 0, false, Json::parse(R"({"configured":true,"lastUploadAt":null,"pending":3,
        "lastError":"http 503 Service Unavailable: down for maintenance","lastErrorAt":"2025-03-14T09:30:10Z"})")},
      {"accepted upload", 200, 0, true, Json::parse(R"({"configured":true,"lastUploadAt":"2025-03-14T09:30:20Z",
        "pending":0,"lastError":null,"lastErrorAt":null})")},
      {"failed heartbeat: nothing changes", 500, 0, true, Json::parse(R"({"configured":true,
        "lastUploadAt":"2025-03-14T09:30:20Z","pending":0,"lastError":null,"lastErrorAt":null})")},
      {"new rows refused", 401, 2, false, Json::parse(R"({"configured":true,"lastUploadAt":"2025-03-14T09:30:20Z",
        "pending":2,"lastError":"http 401 Unauthorized: down for maintenance","lastErrorAt":"2025-03-14T09:30:40Z"})")},
  };
  int next_row = 3;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    clock.advance(seconds(10));
    answer = step.answer;
    if (step.new_rows) insert_numbered(std::exchange(next_row, next_row + step.new_rows), step.new_rows);
    EXPECT_EQ(run_sync_pass(test::test_store(), platform.os_name()).has_value(), step.pass_ok);
    EXPECT_EQ(status(), step.expected);
  }
}

TEST_F(SyncPassTest, ManualPassLogsItsFailuresUnderItsOwnPrefix) {
  insert_numbered(0, 2);
  const int closed = [] {
    TestServer gone;
    return gone.port();
  }();
  struct Row {
    const char* name;
    std::string base;
    TestServer::Handler handler;
    std::string starts;
  };
  const std::vector<Row> rows = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(closed), nullptr, "[sync] manual sync failed: send: "},
      {"500", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 500;
         res.set_content("oops", "text/plain");
       },
       "[sync] manual sync failed: http 500 Internal Server Error: oops\n"},
      {"garbage", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); },
       "[sync] manual sync failed: decode: "},
      // A failing server's whole page is never written out: a few hundred characters of it are.
      {"500 with a 50-MB body", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 500;
         res.set_content(std::string(50u << 20, 'x'), "text/plain");
       },
       "[sync] manual sync failed: http 500 Internal Server Error: " + std::string(300, 'x') +
           "\u2026 (65536 bytes in all)\n"},
      {"500 with many lines", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 500;
         res.set_content("first\nsecond\r\nthird", "text/plain");
       },
       "[sync] manual sync failed: http 500 Internal Server Error: first second  third\n"},
      {"an unending string in a 200 answer", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content("{\"received\":\"" + std::string(40000, 'y'), "application/json");
       },
       "[sync] manual sync failed: decode: "},
      {"a 200 answer over the cap", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.set_content(std::string(SYNC_REPLY_BODY_LIMIT + 1, ' '), "application/json");
       },
       "[sync] manual sync failed: send: the answer is larger than 65536 bytes\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    set_sync_config(row.base, TOKEN);
    if (row.handler) server.set_handler(row.handler);
    StderrCapture errors;
    manual_sync_pass(test::test_store(), platform.os_name());
    const std::string text = errors.text();
    EXPECT_EQ(text.rfind(row.starts, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_LT(text.size(), 1100u);
    EXPECT_EQ(text.find(TOKEN), std::string::npos);
    EXPECT_EQ(unsynced_ids().size(), 2u);
  }
}

TEST_F(SyncPassTest, StoreErrorsEndThePassWithTheStoreText) {
  connect();
  insert_numbered(0, 2);
  orbanel::test::exec_sql(
      "CREATE TRIGGER refuse_mark BEFORE UPDATE OF synced ON activities BEGIN SELECT RAISE(ABORT, 'mark refused'); "
      "END");
  auto r = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mark refused");
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(unsynced_ids().size(), 2u);

  orbanel::test::exec_sql("ALTER TABLE activities RENAME TO moved_away");
  r = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no such table: activities"), std::string::npos) << r.error();
  EXPECT_EQ(server.request_count(), 1u) << "nothing is sent when the store cannot be read";
}

TEST_F(SyncPassTest, WithoutATokenTheLoopWakesAndDoesNothing) {
  ::setenv(API_URL_ENV, server.base_url().c_str(), 1);
  insert_numbered(0, 2);
  StderrCapture errors;
  {
    LoopRunner loop(clock, platform);
    loop.first_pass();
    loop.next_pass();
    loop.next_pass();
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(errors.text(), "");
}

// The mend: a row edited while its batch is in flight keeps its edit unsynced.
TEST_F(SyncPassTest, ARowEditedWhileItsUploadIsInFlightStaysUnsyncedAndGoesAgainEdited) {
  struct Row {
    const char* name;
    const char* id;
    Result<void> (*edit)();
    const char* key;  // the wire key the edit changes
  };
  const Row rows[] = {
      {"label", "act-0001", [] { return test::test_store().update_activity_label("act-0001", "Client call"); },
       "customLabel"},
      {"times", "act-0000",
       [] {
         return test::test_store().update_activity_times("act-0000", "2025-03-14T07:55:00Z", "2025-03-14T08:00:30Z",
                                                         330);
       },
       "durationSeconds"},
      {"client", "act-0002", [] { return test::test_store().update_activity_client("act-0002", "internal"); },
       "clientId"},
      {"monitor extends the last block", "act-0002",
       []() -> Result<void> {
         const Activity last = numbered_activity(2);
         auto r = test::test_store().try_extend_last_activity(last.app_name, last.window_title, false, false,
                                                              last.timestamp_end, last.timestamp_end + seconds(3), 3);
         if (!r) return std::unexpected(r.error());
         if (!*r) return std::unexpected(std::string("not extended"));
         return {};
       },
       "durationSeconds"},
  };
  connect();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    orbanel::test::exec_sql("DELETE FROM activities");
    insert_numbered(0, 3);
    server.clear_requests();
    server.rearm();
    server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
      server.hold();
      answer_ok(req, res);
    });

    Result<SyncPassReport> pass;
    std::thread in_flight([&] { pass = run_sync_pass(test::test_store(), platform.os_name()); });
    ASSERT_TRUE(server.wait_for_held(1));
    auto edited = row.edit();
    ASSERT_TRUE(edited) << edited.error();
    server.release();
    in_flight.join();
    ASSERT_TRUE(pass) << pass.error();
    EXPECT_EQ(unsynced_ids(), std::vector<std::string>{row.id});

    // The next pass carries the edited row alone, in its edited form.
    server.set_handler(answer_ok);
    ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
    ASSERT_EQ(server.request_count(), 2u);
    const auto first = body_json(server.requests()[0])["activities"];
    const auto second = body_json(server.requests()[1])["activities"];
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["id"], row.id);
    const auto before = std::find_if(first.begin(), first.end(), [&](const Json& a) { return a["id"] == row.id; });
    ASSERT_NE(before, first.end());
    EXPECT_NE((*before)[row.key], second[0][row.key]);
    EXPECT_TRUE(unsynced_ids().empty());
  }
}

TEST_F(SyncPassTest, ARowEditedAfterItWasSyncedIsSentAgainUnderTheSameId) {
  connect();
  insert_numbered(0, 3);
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  ASSERT_TRUE(test::test_store().update_activity_label("act-0001", "Planning"));
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  ASSERT_EQ(server.request_count(), 2u);
  const auto again = body_json(server.requests()[1])["activities"];
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], "act-0001");
  EXPECT_EQ(again[0]["customLabel"], "Planning");
  EXPECT_EQ(again[0]["manuallyCorrected"], true);
  EXPECT_TRUE(unsynced_ids().empty());
}

TEST_F(SyncPassTest, SyncNowCommandReturnsNullAtOnceAndItsPassRunsOnItsOwnThread) {
  connect();
  insert_numbered(0, 2);
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    server.hold();
    answer_ok(req, res);
  });
  const auto started = steady_clock::now();
  auto answer = dispatch_sync(test::test_store(), platform, "sync_now", Json::object());
  EXPECT_LT(steady_clock::now() - started, seconds(2));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  ASSERT_TRUE(server.wait_for_held(1));
  EXPECT_EQ(unsynced_ids().size(), 2u);
  server.release();
  (void)test::eventually([] { return unsynced_ids().empty(); });
  EXPECT_TRUE(unsynced_ids().empty());
  std::this_thread::sleep_for(milliseconds(50));  // let the detached pass return before the store goes
}

TEST_F(SyncPassTest, OverlappingLoopAndManualPassesBothUploadAndBothMark) {
  connect();
  insert_numbered(0, 5);
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    server.hold();
    answer_ok(req, res);
  });
  StderrCapture errors;
  LoopRunner loop(clock, platform);
  clock.advance(SYNC_FIRST_WAIT);  // the loop's pass starts and is held by the server
  ASSERT_TRUE(server.wait_for_held(1));
  std::thread manual([this] { manual_sync_pass(test::test_store(), platform.os_name()); });
  ASSERT_TRUE(server.wait_for_held(2));
  server.release();
  manual.join();
  ASSERT_TRUE(clock.wait_for_sleep_count(2));
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(ids_in(server.requests()[0]), ids_in(server.requests()[1]));
  EXPECT_EQ(ids_in(server.requests()[0]).size(), 5u);
  EXPECT_TRUE(unsynced_ids().empty());
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SyncPassTest, StartSyncLoopReturnsAtOnceAndPassesFollowTheClock) {
  // The sync thread is never stopped, so it gets a clock of its own that outlives the test and
  // is never moved again once the test is over.
  auto* own_clock = new FakeClock();
  set_app_clock(own_clock);
  connect();
  insert_numbered(0, 1);
  // Each wake asks for the agency's client list before it uploads.
  const auto paths = [this] {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  };
  const auto started = steady_clock::now();
  ASSERT_TRUE(start_sync_loop(test::test_store(), platform.os_name()));
  EXPECT_LT(steady_clock::now() - started, seconds(2));
  ASSERT_TRUE(own_clock->wait_for_sleep_count(1));
  EXPECT_EQ(server.request_count(), 0u);
  own_clock->advance(SYNC_FIRST_WAIT);
  ASSERT_TRUE(own_clock->wait_for_sleep_count(2));
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/clients", "POST /api/sync"}));
  EXPECT_TRUE(unsynced_ids().empty());
  own_clock->advance(SYNC_INTERVAL);
  ASSERT_TRUE(own_clock->wait_for_sleep_count(3));
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"GET /api/clients", "POST /api/sync", "GET /api/clients", "POST /api/sync"}));
  EXPECT_EQ(body_json(server.requests()[3])["activities"], Json::array());  // heartbeat
}

// Fault injection: a thousand activities, a server that fails a random third of the uploads in
// every way it can, rows edited while their batches are in flight, and passes that sometimes
// overlap. Passes run until nothing is unsynced; then nothing may be lost or stale.

constexpr int ACTIVITIES = 1000;
constexpr int EDITING_PASSES = 80;  // edits stop afterwards so that the run can settle
constexpr int MAX_PASSES = 400;
// Long enough for a loaded machine to finish a good exchange, short enough to keep the run quick.
constexpr SyncLimits SHORT_LIMITS{milliseconds(1000), milliseconds(300)};

enum class Outcome { ok, unauthorized, server_error, empty_body, missing_key, negative, not_json, endless, cut, slow };
constexpr const char* OUTCOME_NAMES[] = {
    "ok (valid 200)", "401",          "500 oops",     "200 empty body", "200 missing key",
    "200 negative",   "200 not JSON", "endless body", "connection cut", "slow answer (time limit)"};
constexpr int OUTCOME_COUNT = 10;

std::vector<Activity> all_rows() {
  return test::with_db([](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(db, std::string("SELECT ") + ACTIVITY_COLUMNS + " FROM activities");
    std::vector<Activity> out;
    while (stmt && stmt->step().value_or(false)) out.push_back(read_activity(*stmt));
    return out;
  });
}

std::string wire_text(const Activity& a) { return to_json(to_wire(a)).dump(); }

class SyncReliability : public SyncFixture {
 protected:
  // Everything the server saw, under `mutex`.
  std::mutex mutex;
  std::mt19937 rng{20261215};
  int outcome_counts[OUTCOME_COUNT] = {};
  int uploads = 0;
  int heartbeats = 0;
  int next_failure = 0;
  long activities_received = 0;
  std::set<std::string> ids_received;
  std::map<std::string, std::set<std::string>> delivered;  // id -> wire texts confirmed by a valid reply
  std::set<std::string> edited_ids;
  int edits_in_flight = 0;
  int edits_between = 0;
  std::atomic<int> pass_number{0};

  int draw(int n) {
    std::uniform_int_distribution<int> d(0, n - 1);
    return d(rng);
  }

  // One user edit of row `id`; the caller holds `mutex` (for the random numbers only).
  void edit(const std::string& id) {
    const int n = std::stoi(id.substr(4));
    const Activity base = numbered_activity(n);
    Result<void> r;
    switch (draw(3)) {
      case 0: r = test::test_store().update_activity_label(id, "label " + std::to_string(draw(1'000'000))); break;
      case 1: {
        // Within the row's own minute: the next row starts a minute after this one, and an
        // edit that overlaps it is refused.
        const auto shift = seconds(draw(20));
        const auto length = seconds(10 + draw(31));
        r = test::test_store().update_activity_times(id, to_json_instant(base.timestamp_start + shift),
                                                     to_json_instant(base.timestamp_start + shift + length),
                                                     length.count());
        break;
      }
      default: r = test::test_store().update_activity_client(id, "client-" + std::to_string(draw(5)));
    }
    ASSERT_TRUE(r) << r.error();
    edited_ids.insert(id);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body);
    const auto& list = body.at("activities");
    std::unique_lock lock(mutex);
    if (list.empty()) {
      ++heartbeats;
      res.status = draw(2) ? 404 : 200;
      return;
    }
    ++uploads;
    activities_received += static_cast<long>(list.size());
    for (const auto& a : list) ids_received.insert(a.at("id").get<std::string>());

    // The user corrects some rows of this very batch while it is in flight.
    if (pass_number < EDITING_PASSES && draw(2) == 0) {
      for (int k = 1 + draw(3); k > 0; --k) {
        edit(list.at(static_cast<size_t>(draw(static_cast<int>(list.size())))).at("id").get<std::string>());
        ++edits_in_flight;
      }
    }

    // Two thirds succeed; the failing third takes every way of failing in turn.
    const Outcome outcome = draw(3) < 2 ? Outcome::ok
                                        : static_cast<Outcome>(1 + (next_failure++ % (OUTCOME_COUNT - 1)));
    ++outcome_counts[static_cast<int>(outcome)];
    if (outcome == Outcome::ok) {
      for (const auto& a : list) delivered[a.at("id").get<std::string>()].insert(a.dump());
    }
    lock.unlock();

    const auto n = std::to_string(list.size());
    switch (outcome) {
      case Outcome::ok: res.set_content("{\"received\":" + n + ",\"accepted\":" + n + "}", "application/json"); break;
      case Outcome::unauthorized:
        res.status = 401;
        res.set_content("invalid token", "text/plain");
        break;
      case Outcome::server_error:
        res.status = 500;
        res.set_content("oops", "text/plain");
        break;
      case Outcome::empty_body: res.status = 200; break;
      case Outcome::missing_key: res.set_content("{\"received\":" + n + "}", "application/json"); break;
      case Outcome::negative: res.set_content("{\"received\":-1,\"accepted\":0}", "application/json"); break;
      case Outcome::not_json: res.set_content("<html>busy</html>", "text/html"); break;
      case Outcome::endless: server.never_ending_body(res, 200, "{\"received\":"); break;
      case Outcome::cut: TestServer::drop_connection(res); break;
      case Outcome::slow:
        // A valid answer, but only after the client's time limit: the client must not mark.
        std::this_thread::sleep_for(SHORT_LIMITS.upload + milliseconds(200));
        res.set_content("{\"received\":" + n + ",\"accepted\":" + n + "}", "application/json");
        break;
    }
  }
};

TEST_F(SyncReliability, EveryActivityArrivesInItsLatestFormDespiteFaultsEditsAndOverlaps) {
  const auto started = steady_clock::now();
  // The day of the thousand rows is over: an edit may end no later than the present moment.
  clock.set_wall(base_instant() + hours(24));
  insert_numbered(0, ACTIVITIES);
  for (int i = 0; i < 5; ++i) {  // the clients the edits move rows to
    ASSERT_TRUE(
        test::test_store().add_client("client-" + std::to_string(i), "Client " + std::to_string(i), {}, "#123456"));
  }
  const int closed_port = [] {
    TestServer gone;
    return gone.port();
  }();
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });

  std::map<std::string, int> errors_by_prefix;
  int passes = 0, overlapping = 0, closed_port_passes = 0;
  auto note = [&](const Result<SyncPassReport>& r) {
    if (r) return;
    EXPECT_EQ(r.error().find(TOKEN), std::string::npos);
    const auto prefix = r.error().substr(0, r.error().find(' '));
    ++errors_by_prefix[prefix];
  };

  // While edits go on, passes run even when everything is synced for the moment.
  while (passes < MAX_PASSES && (passes < EDITING_PASSES || !unsynced_ids().empty())) {
    pass_number = passes;
    int kind;
    {
      std::lock_guard lock(mutex);
      kind = draw(12);
      // Edits between passes, to rows synced or not.
      if (passes < EDITING_PASSES) {
        for (int k = draw(4); k > 0; --k) {
          edit(numbered_activity(draw(ACTIVITIES)).id);
          ++edits_between;
        }
      }
    }
    if (kind == 0) {
      // An unreachable server for this pass.
      ++closed_port_passes;
      set_sync_config("http://127.0.0.1:" + std::to_string(closed_port) + "/", TOKEN);
      note(run_sync_pass(test::test_store(), platform.os_name(), SHORT_LIMITS));
    } else {
      set_sync_config(server.base_url() + "/", TOKEN);
      if (kind == 1) {
        // A manual pass overlapping the loop's.
        ++overlapping;
        Result<SyncPassReport> other;
        std::thread manual([&] { other = run_sync_pass(test::test_store(), platform.os_name(), SHORT_LIMITS); });
        note(run_sync_pass(test::test_store(), platform.os_name(), SHORT_LIMITS));
        manual.join();
        note(other);
      } else {
        note(run_sync_pass(test::test_store(), platform.os_name(), SHORT_LIMITS));
      }
    }
    ++passes;
  }
  set_sync_config(server.base_url(), TOKEN);
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name(), SHORT_LIMITS));  // nothing left: a heartbeat

  const auto rows = all_rows();
  std::lock_guard lock(mutex);
  EXPECT_LT(passes, MAX_PASSES) << "the run did not settle";
  EXPECT_TRUE(unsynced_ids().empty());
  EXPECT_EQ(rows.size(), std::size_t(ACTIVITIES)) << "rows lost or added";
  EXPECT_EQ(ids_received.size(), std::size_t(ACTIVITIES));
  int stale = 0, edited_ok = 0;
  for (const Activity& row : rows) {
    EXPECT_TRUE(ids_received.count(row.id)) << row.id << " never reached the server";
    const auto it = delivered.find(row.id);
    const bool current = it != delivered.end() && it->second.count(wire_text(row));
    if (!current) ++stale;
    if (current && edited_ids.count(row.id)) ++edited_ok;
    EXPECT_TRUE(current) << row.id << " was never delivered in its latest form";
  }
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(edited_ok, static_cast<int>(edited_ids.size()));
  EXPECT_GE(heartbeats, 1);
  for (int k = 0; k < OUTCOME_COUNT; ++k) EXPECT_GE(outcome_counts[k], 1) << OUTCOME_NAMES[k];

  int failed_uploads = 0;
  for (int k = 1; k < OUTCOME_COUNT; ++k) failed_uploads += outcome_counts[k];
  std::printf("[reliability] %d activities, %d passes (%d overlapping pairs, %d against a closed port), %.1f s\n",
              ACTIVITIES, passes, overlapping, closed_port_passes,
              duration<double>(steady_clock::now() - started).count());
  std::printf("[reliability] uploads received %d, failed by the server %d (%.0f%%), heartbeats %d\n", uploads,
              failed_uploads, uploads ? 100.0 * failed_uploads / uploads : 0.0, heartbeats);
  for (int k = 0; k < OUTCOME_COUNT; ++k)
    std::printf("[reliability]   %-26s %d\n", OUTCOME_NAMES[k], outcome_counts[k]);
  std::printf("[reliability] pass errors:");
  for (const auto& [prefix, count] : errors_by_prefix) std::printf(" %s %d", prefix.c_str(), count);
  std::printf("\n[reliability] activities sent %ld for %zu distinct ids (%.2f sends per id)\n", activities_received,
              ids_received.size(), ids_received.empty() ? 0.0 : double(activities_received) / ids_received.size());
  std::printf("[reliability] edits in flight %d, edits between passes %d, rows edited %zu, all in latest form: %s\n",
              edits_in_flight, edits_between, edited_ids.size(), stale == 0 ? "yes" : "NO");
}

}  // namespace
}  // namespace orbanel
