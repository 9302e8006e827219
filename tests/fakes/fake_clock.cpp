/*
 * FakeClock keeps its wall time, monotonic time and sleeper counts under one mutex. Each change to
 * them is announced on one condition variable, so sleepers and the test's wait_for_* calls each
 * recheck their own predicate.
 */
#include "fakes/fake_clock.h"

namespace orbanel {

Instant FakeClock::now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

MonoInstant FakeClock::monotonic() {
  std::lock_guard lock(mutex_);
  return mono_;
}

void FakeClock::sleep_for(Nanos duration) {
  std::unique_lock lock(mutex_);
  // The wake time is fixed on entry, so a 3s sleep ends once advance() has moved the clock 3s in
  // total, whether in one step or several.
  const MonoInstant wake = mono_ + duration;
  ++sleepers_;
  ++sleep_count_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return mono_ >= wake; });
  --sleepers_;
  changed_.notify_all();
}

void FakeClock::advance(Nanos d) {
  std::lock_guard lock(mutex_);
  wall_ += d;
  mono_ += d;
  changed_.notify_all();
}

void FakeClock::set_wall(Instant t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

bool FakeClock::wait_for_sleepers(int n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

long long FakeClock::sleep_count() {
  std::lock_guard lock(mutex_);
  return sleep_count_;
}

bool FakeClock::wait_for_sleep_count(long long n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sleep_count_ >= n; });
}

int FakeClock::sleepers() {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

}  // namespace orbanel
