/*
 * Holds the process-wide tracking status and the pause controls that change it. Flags are plain
 * atomics, while the app and window texts, the session start and the pause end each sit behind
 * their own mutex. A pause with an end is stored in PAUSE_END before IS_TRACKING drops.
 * keep_pause_end, run each monitor cycle, ends that pause when it is due and mirrors it into the
 * store. restore_pause brings it back from the store at start.
 */
#include "core/tracking/tracking_state.h"

#include "core/base/clock.h"
#include "core/store/store.h"

namespace orbanel {

namespace {

// Both helpers hold PAUSE_END's mutex only for the copy in or out.
std::optional<Instant> pause_end() {
  std::lock_guard lock(PAUSE_END.mutex);
  return PAUSE_END.value;
}

void set_pause_end(std::optional<Instant> end) {
  std::lock_guard lock(PAUSE_END.mutex);
  PAUSE_END.value = end;
}

}  // namespace

std::atomic<bool> IS_TRACKING{true};
std::atomic<bool> IS_IDLE{false};
std::atomic<bool> MANUAL_MEETING{false};
Guarded<std::optional<std::string>> CURRENT_APP;
Guarded<std::optional<std::string>> CURRENT_WINDOW;
Guarded<std::optional<Instant>> SESSION_START;
Guarded<std::optional<Instant>> PAUSE_END;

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
  {
    std::lock_guard l(SESSION_START.mutex);
    SESSION_START.value.reset();
  }
  std::lock_guard l(PAUSE_END.mutex);
  PAUSE_END.value.reset();
}

Json to_json(const TrackingState& s) {
  Json j;
  j["isTracking"] = s.is_tracking;
  j["isIdle"] = s.is_idle;
  j["currentApp"] = s.current_app ? Json(*s.current_app) : Json(nullptr);
  j["currentWindow"] = s.current_window ? Json(*s.current_window) : Json(nullptr);
  j["sessionStart"] = s.session_start ? Json(to_naive(*s.session_start)) : Json(nullptr);
  j["todayTotalSeconds"] = s.today_total_seconds;
  j["pausedUntil"] = s.paused_until ? Json(to_json_instant(*s.paused_until)) : Json(nullptr);
  return j;
}

TrackingState get_tracking_status(Store& store) {
  TrackingState s;
  // Today's date comes from the app clock in local time, so the total follows the local day.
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
  // PAUSE_END is locked here while the three other locks are still held, so it ranks after
  // SESSION_START in the lock order.
  s.paused_until = pause_end();
  return s;
}

void pause_tracking() {
  set_pause_end(std::nullopt);
  IS_TRACKING = false;
}

void resume_tracking() {
  set_pause_end(std::nullopt);
  IS_TRACKING = true;
}

bool toggle_tracking() {
  bool was = IS_TRACKING.load();
  // A failed exchange reloads `was` with the flag's current value, so the loop always flips what
  // the flag holds at that moment and returns the state it set.
  while (!IS_TRACKING.compare_exchange_weak(was, !was)) {
  }
  // Either way no end survives a toggle: the pause it starts is open-ended.
  set_pause_end(std::nullopt);
  return !was;
}

Instant pause_end_after(PauseLength length, Instant now) {
  using namespace std::chrono;
  switch (length) {
    case PauseLength::quarter_hour: return now + minutes(15);
    case PauseLength::hour: return now + hours(1);
    case PauseLength::until_tomorrow: break;
  }
  // For until_tomorrow the local date is read back from its text; if that text cannot be parsed,
  // the pause lasts 24 hours instead.
  const auto today = parse_date_text(local_date_text(now));
  if (!today) return now + hours(24);
  // Adding a day through sys_days carries over month and year ends, so the last day of December
  // becomes the first of January.
  const year_month_day tomorrow{sys_days{year{today->year} / month{today->month} / day{today->day}} + days{1}};
  return local_midnight(CivilDate{int(tomorrow.year()), unsigned(tomorrow.month()), unsigned(tomorrow.day())});
}

void pause_tracking_until(Instant end) {
  // The end first: a monitor cycle in between then sees a pause with its end, never an
  // open-ended one that it would forget to keep.
  set_pause_end(end);
  IS_TRACKING = false;
}

std::optional<std::string> pause_status_text() {
  const auto end = pause_end();
  // An open-ended pause has no end and so no text, and an end left over while tracking is ignored.
  if (!end || IS_TRACKING.load()) return std::nullopt;
  return "En pausa hasta " + local_date_time_text(*end, "%H:%M");
}

void keep_pause_end(Store& store, Instant now, std::optional<std::optional<Instant>>& stored) {
  std::optional<Instant> end = pause_end();
  // Once now reaches the end, tracking resumes here and the end counts as absent, so the store is
  // then written with no end.
  if (end && now >= *end) {
    resume_tracking();
    end.reset();
  }
  // An empty `stored` means the store's value is unknown and forces a write; it is set only after
  // a successful write, so a failed one is repeated next cycle.
  if (stored && *stored == end) return;
  if (store.set_pause_end(end)) stored = end;
}

void restore_pause(Store& store, Instant now) {
  const auto end = store.pause_end();
  // Nothing is restored when either the outer or the inner optional is empty.
  if (!end || !*end) return;
  if (now < **end) {
    pause_tracking_until(**end);
  } else {
    (void)store.set_pause_end(std::nullopt);  // a failure only leaves it to be forgotten next time
  }
}

void set_manual_meeting(bool active) { MANUAL_MEETING = active; }

}  // namespace orbanel
