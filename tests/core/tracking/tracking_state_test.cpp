#include "core/tracking/tracking_state.h"

#include <gtest/gtest.h>

#include "core/tracking/activity_monitor.h"

#include "core/commands/commands.h"
#include "core/store/store.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

// The commands here probe nothing of the machine.
FakePlatform fake_platform;

using namespace std::chrono;
using test::exec_sql;

class TrackingControls : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    test::open_fresh_store(dir_);
    set_app_clock(&clock_);  // 2025-03-14T09:30:00Z = 10:30 local
    reset_tracking_status();
  }
  void TearDown() override {
    reset_tracking_status();
    set_app_clock(nullptr);
    ::unsetenv("TZ");
    ::tzset();
  }
  static Json status() {
    return *dispatch_sync(test::test_store(), fake_platform, "get_tracking_status", Json::object());
  }

  test::TempDir dir_;
  FakeClock clock_;
};

TEST_F(TrackingControls, StatusReportsTheMonitorValuesAndTodaysTotal) {
  EXPECT_EQ(status(), Json::parse(R"({"isTracking":true,"isIdle":false,"currentApp":null,"currentWindow":null,
    "sessionStart":null,"todayTotalSeconds":0,"pausedUntil":null})"));

  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, is_idle) VALUES "
      "('a', '2025-03-14T08:00:00+00:00', '2025-03-14T08:10:00+00:00', 600, 'Code', 0), "
      "('b', '2025-03-14T08:10:00+00:00', '2025-03-14T08:20:00+00:00', 600, 'Descanso', 1), "
      "('c', '2025-03-14T23:30:00+00:00', '2025-03-14T23:40:00+00:00', 60, 'Code', 0)");  // 00:30 tomorrow
  IS_IDLE = true;
  CURRENT_APP.value = "Descanso";
  CURRENT_WINDOW.value = "Inactivo";
  SESSION_START.value = Instant{seconds(1'741'944'000) + milliseconds(250)};
  EXPECT_EQ(status(), Json::parse(R"({"isTracking":true,"isIdle":true,"currentApp":"Descanso",
    "currentWindow":"Inactivo","sessionStart":"2025-03-14T09:20:00.250","todayTotalSeconds":600,
    "pausedUntil":null})"));

  // The local day turns at 23:00Z; the next call counts the new day.
  clock_.advance(hours(14));
  EXPECT_EQ(status()["todayTotalSeconds"], 60);
}

TEST_F(TrackingControls, PauseAndResumeOnlyFlipTheFlag) {
  IS_IDLE = true;
  CURRENT_APP.value = "Code";
  const std::vector<std::pair<const char*, bool>> steps = {
      {"pause_tracking", false}, {"pause_tracking", false}, {"resume_tracking", true}, {"resume_tracking", true}};
  for (const auto& [command, tracking] : steps) {
    EXPECT_EQ(dispatch_sync(test::test_store(), fake_platform, command, Json::object()), Json(nullptr));
    const Json s = status();
    EXPECT_EQ(s["isTracking"], tracking) << command;
    EXPECT_EQ(s["isIdle"], true) << "the monitor clears the rest at its next cycle";
    EXPECT_EQ(s["currentApp"], "Code");
  }
}

struct PauseCase {
  const char* length;
  const char* paused_until;  // UTC
  const char* status_text;   // local time, Europe/Madrid
};

// At 10:30 local (09:30Z).
TEST_F(TrackingControls, PausesWithAnEndEndWhenTheySay) {
  const PauseCase cases[] = {
      {"15m", "2025-03-14T09:45:00Z", "En pausa hasta 10:45"},
      {"1h", "2025-03-14T10:30:00Z", "En pausa hasta 11:30"},
      {"tomorrow", "2025-03-14T23:00:00Z", "En pausa hasta 00:00"},  // the next local midnight
  };
  for (const PauseCase& c : cases) {
    reset_tracking_status();
    EXPECT_EQ(dispatch_sync(test::test_store(), fake_platform, "pause_tracking_until", Json{{"length", c.length}}),
              Json(nullptr));
    const Json s = status();
    EXPECT_EQ(s["isTracking"], false) << c.length;
    EXPECT_EQ(s["pausedUntil"], c.paused_until) << c.length;
    EXPECT_EQ(pause_status_text(), std::optional<std::string>(c.status_text)) << c.length;
  }
  EXPECT_FALSE(dispatch_sync(test::test_store(), fake_platform, "pause_tracking_until", Json{{"length", "2h"}}));

  // Resuming, or an open-ended pause, leaves no end behind.
  EXPECT_TRUE(dispatch_sync(test::test_store(), fake_platform, "resume_tracking", Json::object()));
  EXPECT_EQ(status()["pausedUntil"], nullptr);
  pause_tracking_until(clock_.now() + minutes(5));
  EXPECT_FALSE(toggle_tracking() == false);
  EXPECT_EQ(status()["pausedUntil"], nullptr);
  pause_tracking();
  EXPECT_EQ(pause_status_text(), std::nullopt);
}

// The monitor keeps the end in the store and ends the pause by itself, after a restart too.
TEST_F(TrackingControls, APauseWithAnEndOutlivesARestart) {
  Store& store = test::test_store();
  FakePlatform platform;
  ActivityMonitor monitor(store, platform);
  pause_tracking_until(pause_end_after(PauseLength::quarter_hour, clock_.now()));
  monitor.run_cycle();
  const Instant end = clock_.now() + minutes(15);
  EXPECT_EQ(store.pause_end(), Result<std::optional<Instant>>(end));

  // A restart ten minutes on: the pause goes on, then ends at its time.
  clock_.advance(minutes(10));
  reset_tracking_status();
  ActivityMonitor restarted(store, platform);
  restore_pause(store, clock_.now());
  EXPECT_FALSE(IS_TRACKING.load());
  EXPECT_EQ(status()["pausedUntil"], "2025-03-14T09:45:00Z");
  restarted.run_cycle();
  EXPECT_FALSE(IS_TRACKING.load());
  clock_.advance(minutes(5));
  restarted.run_cycle();
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(status()["pausedUntil"], nullptr);
  EXPECT_EQ(store.pause_end(), Result<std::optional<Instant>>(std::nullopt));

  // A start after the end has passed begins tracking and forgets the end.
  ASSERT_TRUE(store.set_pause_end(clock_.now() - seconds(1)));
  reset_tracking_status();
  restore_pause(store, clock_.now());
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(store.pause_end(), Result<std::optional<Instant>>(std::nullopt));

  // An open-ended pause is not kept: the next start tracks.
  pause_tracking();
  restarted.run_cycle();
  reset_tracking_status();
  restore_pause(store, clock_.now());
  EXPECT_TRUE(IS_TRACKING.load());
}

TEST_F(TrackingControls, AnUnreadableStoreGivesZeroNotAnError) {
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES "
      "('a', '2025-03-14T08:00:00+00:00', '2025-03-14T08:10:00+00:00', 600, 'Code')");
  exec_sql("DROP TABLE activities");
  EXPECT_EQ(get_tracking_status(test::test_store()).today_total_seconds, 0);
}

}  // namespace
}  // namespace orbanel
