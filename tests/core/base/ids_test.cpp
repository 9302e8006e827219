#include "core/base/ids.h"

#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "fakes/fake_clock.h"

namespace orbanel {
namespace {

using namespace std::chrono;

TEST(UuidV4, IsTheClockInNanosecondsAs32LowerHexDigits) {
  FakeClock clock(Instant{seconds(1'741'944'605) + nanoseconds(250)});
  set_app_clock(&clock);
  const auto id = uuid_v4();
  set_app_clock(nullptr);
  // 1741944605000000250 ns = 0x182ca163976ee2fa
  EXPECT_EQ(id, "0000000000000000182ca163976ee2fa");
}

TEST(UuidV4, NeverRepeatsOrGoesBackWhenTheWallClockSteps) {
  FakeClock clock(Instant{seconds(1'900'000'000)});
  set_app_clock(&clock);
  const auto first = uuid_v4();
  const auto same_instant = uuid_v4();
  clock.set_wall(Instant{seconds(1'800'000'000)});  // NTP or the user set the clock back
  const auto after_step_back = uuid_v4();
  set_app_clock(nullptr);
  EXPECT_LT(first, same_instant);
  EXPECT_LT(same_instant, after_step_back);
  EXPECT_EQ(after_step_back.size(), 32u);
}

}  // namespace
}  // namespace orbanel
