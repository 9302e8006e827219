// Shared fixture pieces of the sync tests: a fresh store, the fake platform and clock, a
// recording server that answers uploads like the agency's, and the sync thread run under control.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/store/store.h"
#include "core/sync/sync_pass.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace orbanel::sync_testing {

using namespace std::chrono;
using orbanel::test::RecordedRequest;
using orbanel::test::TestServer;

// Every token of these tests carries this mark, so that a search of the test output for it
// finds any leak.
inline constexpr const char* TOKEN = "tok-sync-a7f3d2";

inline Instant base_instant() { return parse_rfc3339("2025-03-14T08:00:00Z")->utc; }

// Activity number `i`: starts i minutes after 08:00, lasts 30 s.
inline Activity numbered_activity(int i) {
  Activity a;
  char id[16];
  std::snprintf(id, sizeof id, "act-%04d", i);
  a.id = id;
  a.timestamp_start = base_instant() + minutes(i);
  a.timestamp_end = a.timestamp_start + seconds(30);
  a.duration_seconds = 30;
  a.app_name = "Code";
  a.window_title = "file " + std::to_string(i);
  a.category = "development";
  a.confidence_score = 0.75;
  return a;
}

// Inserts activities first .. first+count-1, in one transaction (a thousand commits would each
// wait for the disk).
inline void insert_numbered(int first, int count) {
  orbanel::test::exec_sql("BEGIN");
  for (int i = first; i < first + count; ++i) {
    auto r = test::test_store().insert_activity(numbered_activity(i));
    EXPECT_TRUE(r) << r.error();
  }
  orbanel::test::exec_sql("COMMIT");
}

inline std::vector<std::string> unsynced_ids() {
  auto rows = test::test_store().get_unsynced(1'000'000);
  EXPECT_TRUE(rows) << rows.error();
  std::vector<std::string> ids;
  if (rows) {
    for (const auto& a : *rows) ids.push_back(a.id);
  }
  return ids;
}

inline Json body_json(const RecordedRequest& r) { return Json::parse(r.body); }

inline std::vector<std::string> ids_in(const RecordedRequest& r) {
  std::vector<std::string> ids;
  const Json body = body_json(r);
  for (const auto& a : body.at("activities")) ids.push_back(a.at("id").get<std::string>());
  return ids;
}

// Answers an upload the way the agency's server does when all is well, and a request for the
// client list with "no newer list" (304).
inline void answer_ok(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/api/clients") {
    res.status = 304;
    return;
  }
  const auto n = Json::parse(req.body).at("activities").size();
  res.set_content("{\"received\":" + std::to_string(n) + ",\"accepted\":" + std::to_string(n) + "}",
                  "application/json");
}

inline void reset_sync_config() {
  {
    std::lock_guard lock(API_URL.mutex);
    API_URL.value.reset();
  }
  {
    std::lock_guard lock(DEVICE_TOKEN.mutex);
    DEVICE_TOKEN.value.reset();
  }
  ::unsetenv(DEVICE_TOKEN_ENV);
  ::unsetenv(API_URL_ENV);
}

class SyncFixture : public testing::Test {
 protected:
  void SetUp() override {
    orbanel::test::open_fresh_store(dir);
    set_app_clock(&clock);
    reset_sync_config();
    reset_sync_state();
    server.set_handler(answer_ok);
  }
  void TearDown() override {
    server.release();
    reset_sync_config();
    reset_sync_state();
    set_app_clock(nullptr);
  }
  void connect() { set_sync_config(server.base_url(), TOKEN); }

  orbanel::test::TempDir dir;
  FakePlatform platform;
  FakeClock clock;
  TestServer server;
};

// Runs sync_loop on a thread of its own against a FakeClock, pass by pass.
class LoopRunner {
 public:
  LoopRunner(FakeClock& clock, Platform& platform, SyncLimits limits = {}) : clock_(clock) {
    thread_ = std::jthread([this, &platform, limits](std::stop_token stop) {
      sync_loop(test::test_store(), platform.os_name(), stop, limits);
      done_ = true;
    });
    EXPECT_TRUE(clock_.wait_for_sleep_count(1));  // the first wait has begun
  }
  ~LoopRunner() {
    thread_.request_stop();
    while (!done_) {
      clock_.advance(SYNC_INTERVAL);
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  // Moves the clock by `d` and waits until the pass it triggers has ended and the next wait began.
  void advance_and_wait(Nanos d) {
    const auto n = clock_.sleep_count();
    clock_.advance(d);
    EXPECT_TRUE(clock_.wait_for_sleep_count(n + 1, seconds(30)));
  }
  void first_pass() { advance_and_wait(SYNC_FIRST_WAIT); }
  void next_pass() { advance_and_wait(SYNC_INTERVAL); }

 private:
  FakeClock& clock_;
  std::atomic<bool> done_{false};
  std::jthread thread_;
};

}  // namespace orbanel::sync_testing
