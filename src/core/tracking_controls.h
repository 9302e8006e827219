// What the page shows about tracking at all times, and the pause and resume controls. The
// monitor acts on a changed flag at its next cycle; these functions never wait for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/models.h"
#include "core/time_util.h"

namespace orbanel {

struct TrackingState {
  bool is_tracking = false;
  bool is_idle = false;
  std::optional<std::string> current_app;
  std::optional<std::string> current_window;
  std::optional<Instant> session_start;
  std::int64_t today_total_seconds = 0;
  bool operator==(const TrackingState&) const = default;
};

// Keys in the order isTracking, isIdle, currentApp, currentWindow, sessionStart (UTC without a
// zone suffix), todayTotalSeconds.
[[nodiscard]] Json to_json(const TrackingState& s);

// Never fails: today's total is 0 when the store cannot give it. The store is asked before any
// status lock is taken, so DB is never held together with them.
[[nodiscard]] TrackingState get_tracking_status();
void pause_tracking();
void resume_tracking();

}  // namespace orbanel
