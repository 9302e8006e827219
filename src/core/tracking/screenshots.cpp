#include "core/tracking/screenshots.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/base/utf8.h"
#include "core/base/worker_pool.h"
#include "core/tracking/sampling_pause.h"

namespace orbanel {

std::atomic<std::uint64_t> SCREENSHOT_INTERVAL{0};
Guarded<std::optional<std::filesystem::path>> SCREENSHOT_DIR;

namespace {

constexpr std::uint64_t OFF_LOOK_SECONDS = 30;
constexpr std::string_view PREFIX = "screenshot_";
constexpr std::string_view SUFFIX = ".png";

// The clock takes nanoseconds in a signed 64-bit count, which holds about 292 years: a
// longer interval is slept in one-day pieces rather than wrapped into a short one.
void sleep_seconds(const std::stop_token& stop, std::uint64_t seconds) {
  constexpr std::uint64_t PIECE = 86400;
  while (seconds > 0 && !stop.stop_requested()) {
    const std::uint64_t now = std::min(seconds, PIECE);
    app_clock().sleep_for(std::chrono::seconds(static_cast<std::int64_t>(now)));
    seconds -= now;
  }
}

// A picture waiting to be written holds a whole screen in memory; when the writer falls this far
// behind, later pictures are dropped until it catches up.
constexpr int MAX_WAITING = 2;
std::atomic<int> waiting{0};

// Encoding a full-screen PNG costs a hundred times the grab. It runs here, on one thread at the
// lowest priority, so that it never competes with the sampling cycle or the window.
WorkerPool& writer() {
  static WorkerPool* pool = new WorkerPool(1, WorkerPriority::low);
  return *pool;
}

}  // namespace

Result<void> start_screenshot_loop(Platform& platform, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  {
    std::lock_guard lock(SCREENSHOT_DIR.mutex);
    SCREENSHOT_DIR.value = dir;
  }
  try {
    std::thread(screenshot_loop, std::stop_token{}, std::ref(platform), dir).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void screenshot_loop(std::stop_token stop, Platform& platform, std::filesystem::path dir) {
  while (!stop.stop_requested()) {
    const std::uint64_t interval = SCREENSHOT_INTERVAL.load();
    if (interval != 0) take_screenshot(platform, dir);
    sleep_seconds(stop, interval != 0 ? interval : OFF_LOOK_SECONDS);
  }
}

void take_screenshot(Platform& platform, const std::filesystem::path& dir) {
  const std::string name = std::string(PREFIX) + local_date_time_text(app_clock().now(), "%Y-%m-%d_%H-%M-%S") +
                           std::string(SUFFIX);
  wait_for_sampling_pause();
  auto pending = platform.grab_screen(dir / name);
  if (!pending) return;
  if (waiting.fetch_add(1) >= MAX_WAITING) {
    --waiting;  // the writer is this far behind: this picture is dropped
    return;
  }
  // WorkerPool takes copyable tasks; the pending picture is move-only.
  auto shared = std::make_shared<PendingScreenshot>(std::move(*pending));
  writer().submit([shared] {
    struct Done {
      ~Done() { --waiting; }
    } done;
    (void)(*shared)();
    *shared = nullptr;  // the picture's memory goes now, not with the last copy of the task
  });
}

void wait_for_screenshot_writes() {
  for (int i = 0; i < 10000 && waiting.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string screenshot_timestamp(std::string_view name) {
  while (name.starts_with(PREFIX)) name.remove_prefix(PREFIX.size());
  while (name.ends_with(SUFFIX)) name.remove_suffix(SUFFIX.size());
  std::string rest(name);
  const auto first = rest.find('_');
  if (first != std::string::npos && rest.find('_', first + 1) == std::string::npos) {
    std::string time = rest.substr(first + 1);
    std::replace(time.begin(), time.end(), '-', ':');
    return rest.substr(0, first) + " " + time;
  }
  std::replace(rest.begin(), rest.end(), '_', 'T');
  std::replace(rest.begin(), rest.end(), '-', ':');
  return rest;
}

std::vector<ScreenshotInfo> get_screenshots(const std::string& date) {
  std::lock_guard lock(SCREENSHOT_DIR.mutex);
  std::vector<ScreenshotInfo> out;
  if (!SCREENSHOT_DIR.value) return out;
  const std::string prefix = std::string(PREFIX) + date;
  std::error_code ec;
  std::filesystem::directory_iterator it(*SCREENSHOT_DIR.value, ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // File names are bytes: broken UTF-8 becomes U+FFFD, so the names can travel as JSON.
    const std::string name = lossy_utf8(it->path().filename().native());
    if (!name.starts_with(prefix) || !name.ends_with(SUFFIX)) continue;
    out.push_back(ScreenshotInfo{lossy_utf8(it->path().native()), screenshot_timestamp(name), name});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ScreenshotInfo& a, const ScreenshotInfo& b) { return a.timestamp < b.timestamp; });
  return out;
}

std::uint64_t get_screenshot_interval() { return SCREENSHOT_INTERVAL.load() / 60; }

void set_screenshot_interval(std::uint64_t minutes) { SCREENSHOT_INTERVAL = minutes * 60; }

}  // namespace orbanel
