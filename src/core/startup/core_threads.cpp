#include "core/startup/core_threads.h"

#include "core/tracking/activity_monitor.h"
#include "core/tracking/schedule.h"
#include "core/tracking/screenshots.h"
#include "core/sync/sync_pass.h"
#include "core/base/result.h"

namespace orbanel {

Result<void> start_core_threads(Store& store, Platform& platform, const std::filesystem::path& data_dir) {
  if (auto r = ActivityMonitor::start(ActivityMonitor(store, platform)); !r) return r;
  init_schedule();
  if (auto r = start_screenshot_loop(platform, data_dir / "screenshots"); !r) return r;
  if (auto r = start_sync_loop(store, platform.os_name()); !r) return r;
  return {};
}

}  // namespace orbanel
