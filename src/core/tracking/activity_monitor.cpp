#include "core/tracking/activity_monitor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <system_error>
#include <thread>

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/store/store.h"
#include "core/tracking/idle_question.h"
#include "core/tracking/sampling_pause.h"

namespace orbanel {
namespace {

using std::chrono::seconds;

std::int64_t whole_seconds(Instant from, Instant to) { return std::chrono::duration_cast<seconds>(to - from).count(); }

template <class T>
void publish(Guarded<T>& status, T value) {
  std::lock_guard lock(status.mutex);
  status.value = std::move(value);
}

// The idle probe's answer as whole seconds. A probe reporting nonsense (negative, NaN, or far
// beyond any real uptime) must not turn into undefined arithmetic on the idle start.
seconds idle_whole_seconds(double idle) {
  constexpr double MAX_IDLE = 1e10;  // about 317 years
  if (!(idle > 0)) return seconds{0};
  return seconds{static_cast<std::int64_t>(std::min(idle, MAX_IDLE))};
}

// A started monitor, shared by its thread and an orderly end of the process.
struct RunningMonitor {
  explicit RunningMonitor(ActivityMonitor m) : monitor(std::move(m)) {}
  std::mutex mutex;  // held for a whole cycle, and by the end
  ActivityMonitor monitor;
  bool stopped = false;
};

struct StartedMonitors {
  std::mutex mutex;
  std::vector<std::shared_ptr<RunningMonitor>> list;
};

StartedMonitors& started_monitors() {
  static auto* monitors = new StartedMonitors;  // never destroyed: detached threads use it to the end
  return *monitors;
}

}  // namespace

Result<void> ActivityMonitor::start(ActivityMonitor monitor) {
  auto running = std::make_shared<RunningMonitor>(std::move(monitor));
  try {
    std::thread([running] {
      for (;;) {
        {
          std::lock_guard lock(running->mutex);
          if (running->stopped) return;
          running->monitor.run_cycle();
        }
        note_sampling_cycle_done();
        app_clock().sleep_for(MONITOR_INTERVAL);
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  auto& started = started_monitors();
  std::lock_guard lock(started.mutex);
  started.list.push_back(std::move(running));
  return {};
}

void stop_activity_monitors() {
  auto& started = started_monitors();
  std::lock_guard lock(started.mutex);
  for (auto& running : started.list) {
    std::lock_guard cycle(running->mutex);
    if (std::exchange(running->stopped, true)) continue;
    running->monitor.finish();
  }
}

void flush_activity_monitors() {
  auto& started = started_monitors();
  std::lock_guard lock(started.mutex);
  for (auto& running : started.list) {
    std::lock_guard cycle(running->mutex);
    if (!running->stopped) running->monitor.checkpoint();
  }
}

void ActivityMonitor::checkpoint() {
  // As the minute checkpoint does: the stored row grows from here, the block goes on.
  if (block_start && last_poll) {
    flush_block(*block_start, *last_poll, IS_IDLE.load());
    block_start = *last_poll;
  }
}

void ActivityMonitor::finish() {
  // Like a pause: the block ends at the last sample, as an idle block when it is one.
  if (block_start && last_poll) {
    const Instant start = *std::exchange(block_start, std::nullopt);
    flush_block(start, *last_poll, IS_IDLE.load());
  }
}

void ActivityMonitor::run_cycle() {
  keep_pause_end(*store_, app_clock().now(), stored_pause_end);
  if (IS_TRACKING.load()) {
    poll();
  } else {
    handle_paused();
  }
}

void ActivityMonitor::poll() {
  const Instant now = app_clock().now();

  // A long gap between samples means the machine slept or the thread stalled: the open block
  // ends at the last sample before the gap and the gap itself is never recorded.
  if (last_poll && whole_seconds(*last_poll, now) > SLEEP_GAP_SECONDS) {
    if (block_start) {
      const Instant start = *std::exchange(block_start, std::nullopt);
      flush_block(start, *last_poll, IS_IDLE.load());
    }
    current_app.reset();
    current_title.reset();
    meeting_seen = false;
    IS_IDLE = false;
    publish(CURRENT_APP, std::optional<std::string>{});
    publish(CURRENT_WINDOW, std::optional<std::string>{});
    publish(SESSION_START, std::optional<Instant>{});
  }
  last_poll = now;

  const double idle = platform_->idle_seconds();

  // The previous sample's window, not the one about to be sampled.
  std::optional<std::string_view> prev_app, prev_title;
  if (current_app) prev_app = *current_app;
  if (current_title) prev_title = *current_title;
  const bool meeting_sample = meeting_signal(*platform_, prev_app, prev_title);
  if (meeting_sample) {
    last_meeting_at = now;
    if (block_start) meeting_seen = true;
  }
  // The user's threshold is read afresh every cycle, so a change takes effect within one.
  const double threshold = meeting_sample ? MEETING_IDLE_THRESHOLD_SECONDS : store_->idle_minutes() * 60.0;

  if (idle >= threshold) {
    enter_idle(idle, now);
    return;
  }

  if (IS_IDLE.load()) {  // back from idle: store the idle stretch and start a new session
    IS_IDLE = false;
    if (block_start) {
      const Instant start = *std::exchange(block_start, std::nullopt);
      flush_block(start, now, true);
      if (whole_seconds(start, now) >= store_->idle_minutes() * 60) ask_about_idle(start, now);
    }
    block_start = now;
    current_app.reset();
    current_title.reset();
    publish(SESSION_START, std::optional<Instant>{now});
  }

  const std::optional<WindowInfo> front = platform_->frontmost_window();
  if (!front) return;  // the open block simply continues

  const bool same_window = current_app && current_title && *current_app == front->app_name &&
                           *current_title == front->title;
  if (!same_window) {
    open_window_block(*front, now, meeting_sample);
    return;
  }
  // Checkpoint: a long stay in one window is stored minute by minute (merged into one row), so
  // a crash loses at most about a minute.
  if (block_start && whole_seconds(*block_start, now) >= CHECKPOINT_SECONDS) {
    flush_block(*block_start, now, false);
    block_start = now;
    if (meeting_sample) meeting_seen = true;
  }
}

void ActivityMonitor::open_window_block(const WindowInfo& window, Instant now, bool meeting_sample) {
  if (block_start) {
    const Instant start = *std::exchange(block_start, std::nullopt);
    flush_block(start, now, false);
  }
  current_app = window.app_name;
  current_title = window.title;
  block_start = now;
  publish(CURRENT_APP, std::optional<std::string>{window.app_name});
  publish(CURRENT_WINDOW, std::optional<std::string>{window.title});
  {
    std::lock_guard lock(SESSION_START.mutex);
    if (!SESSION_START.value) SESSION_START.value = now;
  }
  if (meeting_sample) meeting_seen = true;
}

void ActivityMonitor::enter_idle(double idle_seconds, Instant now) {
  if (IS_IDLE.load()) return;  // no window is sampled while idle
  IS_IDLE = true;
  Instant idle_start = now - idle_whole_seconds(idle_seconds);
  // An idle stretch never begins before the latest meeting signal.
  if (last_meeting_at && *last_meeting_at > idle_start) idle_start = *last_meeting_at;
  if (block_start) {
    const Instant start = *std::exchange(block_start, std::nullopt);
    // Usually the idle start lies before the block (checkpoints keep it under a minute old), so
    // this block has no length and is dropped; after a meeting signal it is stored up to the
    // idle start.
    flush_block(start, std::max(idle_start, start), false);
  }
  block_start = idle_start;
  publish(CURRENT_APP, std::optional<std::string>{IDLE_APP});
  publish(CURRENT_WINDOW, std::optional<std::string>{IDLE_TITLE});
}

void ActivityMonitor::handle_paused() {
  if (block_start && last_poll) flush_block(*block_start, *last_poll, IS_IDLE.load());
  block_start.reset();
  current_app.reset();
  current_title.reset();
  last_poll.reset();
  meeting_seen = false;
  publish(SESSION_START, std::optional<Instant>{});
  publish(CURRENT_APP, std::optional<std::string>{});
  publish(CURRENT_WINDOW, std::optional<std::string>{});
}

void ActivityMonitor::flush_block(Instant start, Instant end, bool is_idle) {
  const bool saw_meeting = std::exchange(meeting_seen, false);
  std::int64_t duration = whole_seconds(start, end);
  if (duration < MIN_BLOCK_SECONDS) return;
  duration = std::min(duration, MAX_BLOCK_SECONDS);
  if (is_idle) {
    save_activity_block(IDLE_APP, IDLE_TITLE, end, duration, true, saw_meeting);
  } else {
    save_activity_block(current_app.value_or(""), current_title.value_or(""), end, duration, false, saw_meeting);
  }
}

void ActivityMonitor::save_activity_block(const std::string& app, const std::string& title, Instant end,
                                          std::int64_t duration, bool is_idle, bool meeting_seen) {
  const Instant start = end - seconds{duration};
  // A failed merge is not worth a message: the block is inserted as a new row instead.
  if (auto merged = store_->try_extend_last_activity(app, title, is_idle, meeting_seen && !is_idle, start, end,
                                                     duration);
      merged && *merged)
    return;

  Classification c = classify_block(*store_, memory, app, title);
  const bool is_meeting = !is_idle &&
                          (meeting_seen || meeting_signal(*platform_, std::string_view(app), std::string_view(title)));
  if (is_idle) {
    c = Classification{
        .category = "idle", .client_id = std::nullopt, .project_id = std::nullopt, .confidence = CONFIDENCE_IDLE};
  }

  Activity activity{
      .id = new_row_id(),
      .timestamp_start = start,
      .timestamp_end = end,
      .duration_seconds = duration,
      .app_name = app,
      .window_title = title,
      .url = std::nullopt,
      .client_id = std::move(c.client_id),
      .project_id = std::move(c.project_id),
      .category = std::move(c.category),
      .confidence_score = c.confidence,
      .is_idle = is_idle,
      .is_meeting = is_meeting,
      .synced = false,
      .manually_corrected = false,
      .custom_label = std::nullopt,
      .server_refusal = std::nullopt,
  };
  if (auto r = store_->insert_activity(activity); !r) {
    log_line("", "Failed to save activity: " + r.error());
  }
}

}  // namespace orbanel
