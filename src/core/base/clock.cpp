/*
 * The process clock: a system clock by default, or a caller-installed Clock reached through one
 * atomic pointer.
 */
#include "core/base/clock.h"

#include <atomic>
#include <thread>

namespace orbanel {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() override { return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now()); }
  MonoInstant monotonic() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Nanos duration) override { std::this_thread::sleep_for(duration); }
};

SystemClock system_clock_instance;
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& app_clock() {
  // Acquire pairs with the release in set_app_clock, so a clock set up before it was installed is
  // seen complete here. The installer must keep it alive until it is replaced.
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : system_clock_instance;
}

void set_app_clock(Clock* clock) { installed.store(clock, std::memory_order_release); }

}  // namespace orbanel
