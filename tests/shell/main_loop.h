// Runs the default GLib main loop until a condition holds or a time passes (for tests whose
// answers arrive through it).
#pragma once

#include <glib.h>

#include <chrono>
#include <thread>

namespace orbanel::test {

template <class F>
bool spin_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orbanel::test
