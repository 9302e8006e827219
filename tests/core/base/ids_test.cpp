/*
 * Tests new_row_id against a FakeClock installed through set_app_clock: a known instant must give
 * one exact id, and ids taken at one instant or after the wall clock steps back must still rise.
 * Each test removes the fake with set_app_clock(nullptr) once its ids are taken.
 */
#include "core/base/ids.h"

#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "fakes/fake_clock.h"

namespace orbanel {
namespace {

using namespace std::chrono;

TEST(NewRowId, IsTheClockInNanosecondsAs32LowerHexDigits) {
  FakeClock clock(Instant{seconds(1'741'944'605) + nanoseconds(250)});
  set_app_clock(&clock);
  const auto id = new_row_id();
  set_app_clock(nullptr);
  // 1741944605000000250 ns = 0x182ca163976ee2fa
  EXPECT_EQ(id, "0000000000000000182ca163976ee2fa");
}

TEST(NewRowId, NeverRepeatsOrGoesBackWhenTheWallClockSteps) {
  FakeClock clock(Instant{seconds(1'900'000'000)});
  set_app_clock(&clock);
  const auto first = new_row_id();
  const auto same_instant = new_row_id();
  clock.set_wall(Instant{seconds(1'800'000'000)});  // NTP or the user set the clock back
  const auto after_step_back = new_row_id();
  set_app_clock(nullptr);
  // Comparing the text orders these ids only because every id has the same 32-character width,
  // which the size check backs.
  EXPECT_LT(first, same_instant);
  EXPECT_LT(same_instant, after_step_back);
  EXPECT_EQ(after_step_back.size(), 32u);
}

}  // namespace
}  // namespace orbanel
