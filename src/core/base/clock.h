// The injectable clock: every "now", monotonic instant and sleep of the core goes through it,
// so that tests drive time rules without waiting.
#pragma once

#include <chrono>

#include "core/base/time_util.h"

namespace orbanel {

using MonoInstant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Instant now() = 0;  // wall clock, UTC
  [[nodiscard]] virtual MonoInstant monotonic() = 0;
  virtual void sleep_for(Nanos duration) = 0;
};

// The process clock: the system clock unless a test installed another.
Clock& app_clock();
// Installs `clock` (not owned) as the process clock; nullptr restores the system clock.
void set_app_clock(Clock* clock);

}  // namespace orbanel
