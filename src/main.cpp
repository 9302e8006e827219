// Headless entry point used until the window shell is built: opens the store and keeps running.
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/core_threads.h"
#include "core/startup.h"
#include "platform/linux/linux_platform.h"

int main() {
  auto platform = orbanel::make_linux_platform();
  orbanel::set_platform(platform.get());
  auto dir = orbanel::open_data_dir_and_store(*platform);
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "Orbanel Tracker: store open in %s\n", dir->c_str());
  if (auto started = orbanel::start_core_threads(); !started) {
    std::fprintf(stderr, "error while running Orbanel Tracker: %s\n", started.error().c_str());
    return 1;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
