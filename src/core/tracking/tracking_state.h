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
// When a pause with an end ends; absent while tracking and during an open-ended pause. Written
// by the controls below, read by the monitor, which keeps the store's copy in line with it and
// ends the pause when the time comes.
extern Guarded<std::optional<Instant>> PAUSE_END;

// Puts every value back to its start state (tests).
void reset_tracking_status();

struct TrackingState {
  bool is_tracking = false;
  bool is_idle = false;
  std::optional<std::string> current_app;
  std::optional<std::string> current_window;
  std::optional<Instant> session_start;
  std::int64_t today_total_seconds = 0;
  std::optional<Instant> paused_until;
  bool operator==(const TrackingState&) const = default;
};

// Keys in the order isTracking, isIdle, currentApp, currentWindow, sessionStart (UTC without a
// zone suffix), todayTotalSeconds, pausedUntil (UTC with "Z", or null).
[[nodiscard]] Json to_json(const TrackingState& s);

// Never fails: today's total is 0 when the store cannot give it. The store is asked before any
// status lock is taken, so the store's lock is never held together with them.
[[nodiscard]] TrackingState get_tracking_status(Store& store);
// An open-ended pause: it lasts until resumed, and no restart keeps it.
void pause_tracking();
// Resumes, whichever pause it was.
void resume_tracking();
// Pauses when tracking (open-ended), resumes when paused (the tray's item); returns the new state.
bool toggle_tracking();

// The pauses with an end that the tray and Today offer.
enum class PauseLength { quarter_hour, hour, until_tomorrow };
// When a pause of `length` begun at `now` ends: 15 minutes or an hour later, or the next local
// midnight.
[[nodiscard]] Instant pause_end_after(PauseLength length, Instant now);
// Pauses until `end`; tracking resumes by itself at the monitor's first cycle from then on,
// after a restart too.
void pause_tracking_until(Instant end);
// "En pausa hasta HH:MM" (local time) during a pause with an end, else nothing.
[[nodiscard]] std::optional<std::string> pause_status_text();
// The monitor's part, once a cycle: resumes when the pause's end has come, and keeps the store's
// copy of the end in line with PAUSE_END (`stored` is what the store holds, updated here). A
// store that cannot be written is tried again at the next cycle.
void keep_pause_end(Store& store, Instant now, std::optional<std::optional<Instant>>& stored);
// At start: a pause with an end still to come goes on; one already over is forgotten.
void restore_pause(Store& store, Instant now);
// The manual meeting switch of the page and the tray.
void set_manual_meeting(bool active);

}  // namespace orbanel
