#include "core/tracking/sampling_pause.h"

#include <gtest/gtest.h>

#include <future>

#include "core/tracking/activity_monitor.h"
#include "fakes/fake_clock.h"

namespace orbanel {
namespace {

using namespace std::chrono;

class SamplingPause : public testing::Test {
 protected:
  void SetUp() override { set_app_clock(&clock_); }
  void TearDown() override { set_app_clock(nullptr); }

  // Runs the wait on its own thread; the clock moves only when the test says so.
  std::future<void> wait_async() { return std::async(std::launch::async, wait_for_sampling_pause); }
  // A wait that should end gets seconds of real time (a loaded machine); one that should go on, a moment.
  static bool finished(std::future<void>& f) { return f.wait_for(seconds(5)) == std::future_status::ready; }
  static bool still_waiting(std::future<void>& f) {
    return f.wait_for(milliseconds(50)) == std::future_status::timeout;
  }

  FakeClock clock_;
};

// Each process starts without a cycle; the cases run one per process.
TEST_F(SamplingPause, NothingToWaitForWithoutSamplingOrAfterItStopped) {
  auto never = wait_async();
  EXPECT_TRUE(finished(never));  // no cycle has ever ended

  note_sampling_cycle_done();
  clock_.advance(2 * MONITOR_INTERVAL + seconds(1));  // sampling stopped since
  auto stopped = wait_async();
  EXPECT_TRUE(finished(stopped));
}

TEST_F(SamplingPause, WaitsForTheNextCycleToEnd) {
  note_sampling_cycle_done();
  clock_.advance(seconds(1));
  auto pending = wait_async();
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(seconds(1));
  EXPECT_TRUE(still_waiting(pending));  // mid-interval: the next cycle has not run yet
  note_sampling_cycle_done();
  clock_.advance(milliseconds(5));
  EXPECT_TRUE(finished(pending));
}

TEST_F(SamplingPause, AStalledSamplerHoldsTheWaitNoLongerThanAnIntervalAndASecond) {
  note_sampling_cycle_done();
  auto pending = wait_async();
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(MONITOR_INTERVAL);
  EXPECT_TRUE(still_waiting(pending));
  clock_.advance(seconds(1));
  EXPECT_TRUE(finished(pending));
}

}  // namespace
}  // namespace orbanel
