#include "core/tracking/tracking_state.h"

#include "core/base/clock.h"
#include "core/store/store.h"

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

Json to_json(const TrackingState& s) {
  Json j;
  j["isTracking"] = s.is_tracking;
  j["isIdle"] = s.is_idle;
  j["currentApp"] = s.current_app ? Json(*s.current_app) : Json(nullptr);
  j["currentWindow"] = s.current_window ? Json(*s.current_window) : Json(nullptr);
  j["sessionStart"] = s.session_start ? Json(to_naive(*s.session_start)) : Json(nullptr);
  j["todayTotalSeconds"] = s.today_total_seconds;
  return j;
}

TrackingState get_tracking_status(Store& store) {
  TrackingState s;
  const auto summary = store.get_daily_totals(local_date_text(app_clock().now()));
  s.today_total_seconds = summary ? summary->total_seconds : 0;
  s.is_tracking = IS_TRACKING.load();
  s.is_idle = IS_IDLE.load();
  std::lock_guard app(CURRENT_APP.mutex);
  std::lock_guard window(CURRENT_WINDOW.mutex);
  std::lock_guard start(SESSION_START.mutex);
  s.current_app = CURRENT_APP.value;
  s.current_window = CURRENT_WINDOW.value;
  s.session_start = SESSION_START.value;
  return s;
}

void pause_tracking() { IS_TRACKING = false; }
void resume_tracking() { IS_TRACKING = true; }

bool toggle_tracking() {
  bool was = IS_TRACKING.load();
  while (!IS_TRACKING.compare_exchange_weak(was, !was)) {
  }
  return !was;
}

void set_manual_meeting(bool active) { MANUAL_MEETING = active; }

}  // namespace orbanel
