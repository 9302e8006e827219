#include "core/core_threads.h"

#include "core/activity_monitor.h"
#include "core/sync.h"

namespace orbanel {

std::expected<void, std::string> start_core_threads() {
  if (auto r = ActivityMonitor::start(ActivityMonitor{}); !r) return r;
  if (auto r = start_sync_loop(); !r) return r;
  return {};
}

}  // namespace orbanel
