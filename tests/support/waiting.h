// Waiting for a condition that another thread or process makes true (waiting.py is the Python
// side; GLib tests spin their main loop instead, see tests/shell/main_loop.h).
#pragma once

#include <chrono>
#include <thread>

namespace orbanel::test {

// Polls `condition` until it holds or `timeout` passes; whether it held.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orbanel::test
