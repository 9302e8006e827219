#include <atomic>
#include <cstdlib>

#include "core/base/log.h"
#include "platform/platform.h"

namespace orbanel {
namespace {
std::atomic<Platform*> installed{nullptr};
}

Platform& platform() {
  Platform* p = installed.load(std::memory_order_acquire);
  if (!p) {
    log_line("", "No platform installed: start-up must call set_platform first.");
    std::abort();
  }
  return *p;
}

void set_platform(Platform* p) { installed.store(p, std::memory_order_release); }

}  // namespace orbanel
