#include "core/tracking/schedule.h"

#include <gtest/gtest.h>

#include "core/commands/commands.h"
#include "support/test_support.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"

namespace orbanel {
namespace {

// The commands here probe nothing of the machine.
FakePlatform fake_platform;

using namespace std::chrono;

// Midday UTC on a date of March 2025; Madrid is one hour ahead, same date.
Instant noon(unsigned day) { return sys_days{year{2025} / March / day} + hours(12); }
constexpr unsigned MON = 10, WED = 12, SAT = 15, SUN = 16;

class Schedule : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    set_app_clock(&clock_);
    std::lock_guard l(SCHEDULE.mutex);
    SCHEDULE.value.reset();
  }
  void TearDown() override {
    set_app_clock(nullptr);
    ::unsetenv("TZ");
    ::tzset();
  }
  double hours_on(unsigned day) {
    clock_.set_wall(noon(day));
    return dispatch_sync(test::test_store(), fake_platform, "get_scheduled_hours_today", Json::object())->get<double>();
  }
  static CommandResult set(const char* schedule) {
    return dispatch_sync(test::test_store(), fake_platform, "set_work_schedule",
                         Json{{"schedule", Json::parse(schedule)}});
  }

  FakeClock clock_;
};

TEST_F(Schedule, DefaultIsFiveToNineMondayToSaturday) {
  const Json expected = Json::parse(R"({"startHour":5,"startMinute":0,"endHour":21,"endMinute":0,
    "workDays":[true,true,true,true,true,true,false],"configured":false})");
  EXPECT_EQ(*dispatch_sync(test::test_store(), fake_platform, "get_work_schedule", Json::object()), expected)
      << "before init_schedule";
  init_schedule();
  EXPECT_EQ(*dispatch_sync(test::test_store(), fake_platform, "get_work_schedule", Json::object()), expected);
  EXPECT_EQ(hours_on(MON), 16.0);
  EXPECT_EQ(hours_on(SAT), 16.0);
  EXPECT_EQ(hours_on(SUN), 0.0);
}

TEST_F(Schedule, HoursTodayFollowTheStoredScheduleUnvalidated) {
  struct Case {
    const char* schedule;
    unsigned day;
    double hours;
  } cases[] = {
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":30,"workDays":[true,true,true,true,true,false,false],
          "configured":true})",
       WED, 8.5},
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":30,"workDays":[true,true,true,true,true,false,false],
          "configured":true})",
       SAT, 0.0},
      {R"({"startHour":22,"startMinute":0,"endHour":6,"endMinute":0,"workDays":[true,true,true,true,true,true,true],
          "configured":false})",
       SUN, -16.0},
      {R"({"startHour":0,"startMinute":0,"endHour":255,"endMinute":255,"workDays":[true,true,true,true,true],
          "configured":false})",
       MON, (255 * 60 + 255) / 60.0},
      {R"({"startHour":0,"startMinute":0,"endHour":8,"endMinute":0,"workDays":[true,true,true,true,true],
          "configured":false})",
       SAT, 0.0},
      {R"({"startHour":0,"startMinute":0,"endHour":8,"endMinute":0,"workDays":[],"configured":false})", MON, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule);
    ASSERT_EQ(set(c.schedule), Json(nullptr));
    EXPECT_EQ(*dispatch_sync(test::test_store(), fake_platform, "get_work_schedule", Json::object()),
              Json::parse(c.schedule));
    EXPECT_EQ(hours_on(c.day), c.hours);
  }
}

TEST_F(Schedule, ScheduleArgumentNeedsAllSixKeysOfTheirTypes) {
  init_schedule();
  const std::string prefix = R"(command "set_work_schedule": argument "schedule" )";
  struct Case {
    const char* schedule;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":0,"workDays":[true],"configured":true,"extra":1})",
       ""},
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":0,"workDays":[true]})", "missing field `configured`"},
      {R"({"startMinute":0,"endHour":17,"endMinute":0,"workDays":[true],"configured":true})",
       "missing field `startHour`"},
      {R"({"startHour":256,"startMinute":0,"endHour":17,"endMinute":0,"workDays":[],"configured":true})",
       "field `startHour` must be an integer from 0 to 255"},
      {R"({"startHour":9,"startMinute":-1,"endHour":17,"endMinute":0,"workDays":[],"configured":true})",
       "field `startMinute` must be an integer from 0 to 255"},
      {R"({"startHour":9,"startMinute":0,"endHour":17.5,"endMinute":0,"workDays":[],"configured":true})",
       "field `endHour` must be an integer from 0 to 255"},
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":0,"workDays":[0,1,2],"configured":true})",
       "field `workDays` must be a list of booleans"},
      {R"({"startHour":9,"startMinute":0,"endHour":17,"endMinute":0,"workDays":[],"configured":"yes"})",
       "field `configured` must be a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule);
    const auto before = get_work_schedule();
    const auto r = set(c.schedule);
    if (c.error.empty()) {
      EXPECT_EQ(r, Json(nullptr));
    } else {
      EXPECT_EQ(r, std::unexpected(prefix + c.error));
      EXPECT_EQ(get_work_schedule(), before) << "a refused schedule changes nothing";
    }
  }
}

}  // namespace
}  // namespace orbanel
