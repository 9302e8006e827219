/*
 * Row identifiers from the app clock, made strictly increasing by a process-wide counter under a
 * mutex.
 */
#include "core/base/ids.h"

#include <mutex>

#include "core/base/clock.h"

namespace orbanel {

std::string new_row_id() {
  static std::mutex mutex;
  static unsigned __int128 last = 0;
  const auto ns = app_clock().now().time_since_epoch().count();
  unsigned __int128 value = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
  {
    std::lock_guard lock(mutex);
    // Example: last is 100 and the clock reads 90, or 100 again; the id becomes 101. A negative
    // clock reads as 0 before this bump.
    if (value <= last) value = last + 1;
    last = value;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 31; i >= 0; --i) {
    out[i] = hex[static_cast<unsigned>(value & 0xf)];
    value >>= 4;
  }
  return out;
}

}  // namespace orbanel
