#include "platform/x11/x11_idle.h"

#include <X11/extensions/scrnsaver.h>

namespace orbanel {

bool has_idle_extension(X11Connection& x) {
  std::lock_guard lock(x.mutex);
  int event_base = 0, error_base = 0;
  return x.alive() && XScreenSaverQueryExtension(x.display(), &event_base, &error_base);
}

std::optional<double> query_idle_seconds(X11Connection& x) {
  std::lock_guard lock(x.mutex);
  if (!x.alive()) return std::nullopt;
  // A stack record instead of XScreenSaverAllocInfo: nothing to free on any path.
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(x.display(), x.root(), &info) || !x.alive()) return std::nullopt;
  return static_cast<double>(info.idle) / 1000.0;
}

}  // namespace orbanel
