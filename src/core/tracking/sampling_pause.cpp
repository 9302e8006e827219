#include "core/tracking/sampling_pause.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/base/clock.h"
#include "core/tracking/activity_monitor.h"

namespace orbanel {
namespace {

std::atomic<std::uint64_t> cycles_done{0};
std::atomic<std::int64_t> last_cycle_end_ns{0};  // on the monotonic clock; 0: no cycle yet

std::int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(app_clock().monotonic().time_since_epoch()).count();
}

}  // namespace

void note_sampling_cycle_done() {
  last_cycle_end_ns = monotonic_ns();
  ++cycles_done;
}

void wait_for_sampling_pause() {
  const std::uint64_t seen = cycles_done.load();
  const std::int64_t last = last_cycle_end_ns.load();
  const std::int64_t interval = std::chrono::nanoseconds(MONITOR_INTERVAL).count();
  if (last == 0 || monotonic_ns() - last > 2 * interval) return;
  // A few milliseconds late still leaves nearly the whole interval before the next cycle.
  constexpr auto STEP = std::chrono::milliseconds(5);
  const std::int64_t until = monotonic_ns() + interval + std::chrono::nanoseconds(std::chrono::seconds(1)).count();
  while (cycles_done.load() == seen && monotonic_ns() < until) app_clock().sleep_for(STEP);
}

}  // namespace orbanel
