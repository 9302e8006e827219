// Periodic screen captures as PNG files in a directory of their own, and the listing of a day's
// pictures. Capturing is off (interval 0) at every start; files are never deleted.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/records.h"
#include "core/base/guarded.h"
#include "platform/platform.h"
#include "core/base/result.h"

namespace orbanel {

// Seconds between captures; 0 means off. Read and written without a lock.
extern std::atomic<std::uint64_t> SCREENSHOT_INTERVAL;
// The directory, set once by start_screenshot_loop.
extern Guarded<std::optional<std::filesystem::path>> SCREENSHOT_DIR;

// The largest interval in minutes whose seconds still fit the interval word.
inline constexpr std::uint64_t MAX_SCREENSHOT_MINUTES = std::numeric_limits<std::uint64_t>::max() / 60;

// Creates the directory (failure ignored), records it and starts the detached capture thread,
// which takes its pictures from `platform` (the process's, which outlives it).
// The error is the thread library's message when no thread could be made.
[[nodiscard]] Result<void> start_screenshot_loop(Platform& platform, const std::filesystem::path& dir);
// The capture thread's body: while the interval is 0 a new look every 30 s, otherwise a capture
// and then a wait of the interval. Returns once `stop` is requested (tests; the process
// thread is never stopped).
void screenshot_loop(std::stop_token stop, Platform& platform, std::filesystem::path dir);
// One capture to dir/"screenshot_YYYY-MM-DD_HH-MM-SS.png" (local time); failures are silent.
// The picture is taken at once and written afterwards on a low-priority thread of its own.
void take_screenshot(Platform& platform, const std::filesystem::path& dir);
// Waits (up to 10 s) until every picture taken so far has been written or dropped (tests).
void wait_for_screenshot_writes();

// The pictures whose name starts with "screenshot_" + date and ends with ".png", sorted by
// timestamp. Never fails: no directory or an unreadable one gives an empty list.
[[nodiscard]] std::vector<ScreenshotInfo> get_screenshots(const std::string& date);
// The date and time a file name carries: screenshot_2025-03-14_09-30-05.png gives
// "2025-03-14 09:30:05".
[[nodiscard]] std::string screenshot_timestamp(std::string_view file_name);

[[nodiscard]] std::uint64_t get_screenshot_interval();  // whole minutes
// Precondition: minutes <= MAX_SCREENSHOT_MINUTES (the command refuses larger values).
void set_screenshot_interval(std::uint64_t minutes);

}  // namespace orbanel
