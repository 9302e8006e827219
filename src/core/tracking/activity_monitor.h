// The sampling loop: every 3 seconds one look at idle time, meeting signals and the frontmost
// window, turned into activity blocks that are merged into the last stored activity or
// classified and inserted. The monitor publishes its live status through tracking_state.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/store/store.h"
#include "core/tracking/classifier.h"
#include "core/tracking/meeting_signals.h"
#include "core/base/time_util.h"
#include "core/tracking/tracking_state.h"
#include "core/base/ids.h"
#include "platform/platform.h"
#include "core/base/result.h"

namespace orbanel {

inline constexpr std::chrono::seconds MONITOR_INTERVAL{3};
inline constexpr double MEETING_IDLE_THRESHOLD_SECONDS = 7200;
inline constexpr std::int64_t SLEEP_GAP_SECONDS = 30;  // a longer gap between samples is sleep
inline constexpr std::int64_t CHECKPOINT_SECONDS = 60;
inline constexpr std::int64_t MIN_BLOCK_SECONDS = 3;
inline constexpr const char* IDLE_APP = "Descanso";
inline constexpr const char* IDLE_TITLE = "Inactivo";

// Owned by the monitor thread alone; nothing else touches an instance once it is started.
class ActivityMonitor {
 public:
  // Samples `platform` and stores its blocks in `store`; both outlive the monitor (the
  // process's).
  ActivityMonitor(Store& store, Platform& platform) : store_(&store), platform_(&platform) {}

  // The classifier's memory: rules, last client match, last rule load.
  ClassifierMemory memory;
  std::optional<std::string> current_app;    // application of the open block
  std::optional<std::string> current_title;  // window title of the open block
  std::optional<Instant> block_start;        // absent when no block is open
  std::optional<Instant> last_poll;
  std::optional<Instant> last_meeting_at;  // latest sample with a meeting signal
  bool meeting_seen = false;               // some sample of the open block showed a meeting
  // The pause end the store holds, once this monitor wrote or read it.
  std::optional<std::optional<Instant>> stored_pause_end;

  // Moves the monitor into a detached thread that runs a cycle, then sleeps 3 s, forever.
  // The error is the thread library's message when no thread could be made.
  [[nodiscard]] static Result<void> start(ActivityMonitor monitor);

  // One cycle of the thread: the end of a pause with an end kept and acted on, then a sample
  // while tracking, else the paused step.
  void run_cycle();
  // Before the process ends: stores the open block up to the last sample and closes it.
  void finish();
  // Stores the open block up to the last sample and keeps it open from there.
  void checkpoint();
  // One sample.
  void poll();
  // One cycle while tracking is paused: stores the open block up to the last sample and clears.
  void handle_paused();
  // Closes the stretch start..end and stores it; blocks under 3 s are dropped, over 4 h capped.
  void flush_block(Instant start, Instant end, bool is_idle);
  // Merges the block into the last stored activity, or classifies and inserts it.
  void save_activity_block(const std::string& app, const std::string& title, Instant end, std::int64_t duration,
                           bool is_idle, bool meeting_seen);

 private:
  Store* store_;
  Platform* platform_;

  void open_window_block(const WindowInfo& window, Instant now, bool meeting_sample);
  void enter_idle(double idle_seconds, Instant now);
};

// For an orderly end of the process (a signal, "Salir"): waits for a cycle in progress, stores
// every started monitor's open block up to its last sample, and stops its thread from taking
// another sample. Harmless when no monitor runs or when called twice.
void stop_activity_monitors();
// Before the process replaces itself (a restart, an update): stores every running monitor's open
// block up to its last sample and lets it go on, so that nothing is lost whether or not the new
// program starts.
void flush_activity_monitors();

}  // namespace orbanel
