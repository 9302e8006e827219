/*
 * Defines the live status globals with their start values, and a reset that puts them back while
 * taking each text mutex on its own, so no two are ever held together.
 */
#include "core/tracking_status.h"

namespace orbanel {

std::atomic<bool> IS_TRACKING{true};
std::atomic<bool> IS_IDLE{false};
std::atomic<bool> MANUAL_MEETING{false};
Guarded<std::optional<std::string>> CURRENT_APP;
Guarded<std::optional<std::string>> CURRENT_WINDOW;
Guarded<std::optional<Instant>> SESSION_START;

void reset_tracking_status() {
  IS_TRACKING = true;
  IS_IDLE = false;
  MANUAL_MEETING = false;
  {
    std::lock_guard l(CURRENT_APP.mutex);
    CURRENT_APP.value.reset();
  }
  {
    std::lock_guard l(CURRENT_WINDOW.mutex);
    CURRENT_WINDOW.value.reset();
  }
  std::lock_guard l(SESSION_START.mutex);
  SESSION_START.value.reset();
}

}  // namespace orbanel
