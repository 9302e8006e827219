// A clock that moves only when the test says so. Sleepers block until the test advances the
// clock past their wake time, so threaded loops run cycle by cycle without real waiting.
#pragma once

#include <condition_variable>
#include <mutex>

#include "core/base/clock.h"

namespace orbanel {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(Instant start = Instant{std::chrono::seconds(1'741'944'600)})  // 2025-03-14T09:30:00Z
      : wall_(start) {}

  Instant now() override;
  MonoInstant monotonic() override;
  void sleep_for(Nanos duration) override;

  // Moves both the wall clock and the monotonic clock forward and wakes due sleepers.
  void advance(Nanos d);
  // Sets the wall clock alone (NTP step, manual change); the monotonic clock does not move.
  void set_wall(Instant t);
  // Blocks until at least `n` threads are sleeping on this clock (or the real timeout passes).
  bool wait_for_sleepers(int n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  int sleepers();
  // How many sleeps have begun so far; with wait_for_sleep_count a test waits for a loop to
  // finish its cycle: `auto n = c.sleep_count(); c.advance(3s); c.wait_for_sleep_count(n + 1);`
  long long sleep_count();
  bool wait_for_sleep_count(long long n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Instant wall_;
  MonoInstant mono_{std::chrono::hours(1000)};
  int sleepers_ = 0;
  long long sleep_count_ = 0;
};

}  // namespace orbanel
