// The live status the monitor publishes for the tracking-status command and the tray.
// Flags are atomics without locks; the texts and the session start each have their own mutex.
// Whoever needs several of these locks takes them in the order CURRENT_APP, CURRENT_WINDOW,
// SESSION_START.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/time_util.h"

namespace orbanel {

template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

extern std::atomic<bool> IS_TRACKING;    // true at start
extern std::atomic<bool> IS_IDLE;        // false at start
extern std::atomic<bool> MANUAL_MEETING; // false at start
extern Guarded<std::optional<std::string>> CURRENT_APP;
extern Guarded<std::optional<std::string>> CURRENT_WINDOW;
extern Guarded<std::optional<Instant>> SESSION_START;

// Puts every value back to its start state (tests).
void reset_tracking_status();

}  // namespace orbanel
