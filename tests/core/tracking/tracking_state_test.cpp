#include "core/tracking/tracking_state.h"

#include <gtest/gtest.h>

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
    "sessionStart":null,"todayTotalSeconds":0})"));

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
    "currentWindow":"Inactivo","sessionStart":"2025-03-14T09:20:00.250","todayTotalSeconds":600})"));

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

TEST_F(TrackingControls, AnUnreadableStoreGivesZeroNotAnError) {
  exec_sql(
      "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name) VALUES "
      "('a', '2025-03-14T08:00:00+00:00', '2025-03-14T08:10:00+00:00', 600, 'Code')");
  exec_sql("DROP TABLE activities");
  EXPECT_EQ(get_tracking_status(test::test_store()).today_total_seconds, 0);
}

}  // namespace
}  // namespace orbanel
