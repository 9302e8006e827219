#include "core/startup/core_threads.h"

#include "core/base/clock.h"
#include "core/tracking/activity_monitor.h"
#include "core/tracking/private_windows.h"
#include "core/tracking/schedule.h"
#include "core/tracking/screenshots.h"
#include "core/tracking/tracking_state.h"
#include "core/sync/sync_pass.h"
#include "core/base/result.h"

namespace orbanel {

Result<void> start_core_threads(Store& store, Platform& platform, const std::filesystem::path& data_dir) {
  // The monitor and the screenshots see the desktop only through the private-window filter, so
  // a private window's name and title never get further than this. Never destroyed: the
  // detached threads use it to the end.
  auto* sampled = new PrivateWindowPlatform(platform, store);
  restore_pause(store, app_clock().now());
  if (auto r = ActivityMonitor::start(ActivityMonitor(store, *sampled)); !r) return r;
  init_schedule();
  if (auto r = start_screenshot_loop(*sampled, data_dir / "screenshots"); !r) return r;
  if (auto r = start_sync_loop(store, platform.os_name()); !r) return r;
  return {};
}

}  // namespace orbanel
