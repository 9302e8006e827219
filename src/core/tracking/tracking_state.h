// The live status of tracking: the flags and texts the monitor publishes, what the page and the
// tray show of them, and the controls that change them. The monitor acts on a changed flag at its
// next cycle; the controls never wait for it.
// Flags are atomics without locks; the texts and the session start each have their own mutex.
// Whoever needs several of these locks takes them in the order CURRENT_APP, CURRENT_WINDOW,
// SESSION_START.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/guarded.h"
#include "core/base/time_util.h"
#include "core/records/records.h"
#include "core/store/store.h"

namespace orbanel {

// Read freely; the page and the tray change IS_TRACKING and MANUAL_MEETING only through the
// controls below, and only the monitor writes the rest.
extern std::atomic<bool> IS_TRACKING;     // true at start
extern std::atomic<bool> IS_IDLE;         // false at start
extern std::atomic<bool> MANUAL_MEETING;  // false at start
extern Guarded<std::optional<std::string>> CURRENT_APP;
extern Guarded<std::optional<std::string>> CURRENT_WINDOW;
extern Guarded<std::optional<Instant>> SESSION_START;

// Puts every value back to its start state (tests).
void reset_tracking_status();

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
// status lock is taken, so the store's lock is never held together with them.
[[nodiscard]] TrackingState get_tracking_status(Store& store);
void pause_tracking();
void resume_tracking();
// Pauses when tracking, resumes when paused (the tray's one item); returns the new state.
bool toggle_tracking();
// The manual meeting switch of the page and the tray.
void set_manual_meeting(bool active);

}  // namespace orbanel
