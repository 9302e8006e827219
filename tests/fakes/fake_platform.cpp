/*
 * FakePlatform answers each Platform probe by copying the matching Script field under the mutex,
 * and bumps the probe counters, which are atomics, before taking the lock. A capture writes only a
 * few PNG signature bytes. In write_later mode, grab_screen instead returns a PendingScreenshot
 * that writes them when it runs. Installing the window reporter moves window_access to the
 * scripted after-install state unless an install error is scripted.
 */
#include "fakes/fake_platform.h"

#include <fstream>

#include "core/base/result.h"

namespace orbanel {

double FakePlatform::idle_seconds() {
  ++idle_calls;
  std::lock_guard lock(mutex);
  return script.idle;
}

std::optional<WindowInfo> FakePlatform::frontmost_window() {
  ++front_calls;
  std::lock_guard lock(mutex);
  return script.front;
}

std::vector<WindowInfo> FakePlatform::on_screen_windows() {
  ++windows_calls;
  std::lock_guard lock(mutex);
  return script.windows;
}

bool FakePlatform::microphone_in_use() {
  ++mic_calls;
  std::lock_guard lock(mutex);
  return script.mic;
}

bool FakePlatform::screen_capture_allowed() {
  std::lock_guard lock(mutex);
  return script.capture_allowed;
}

bool FakePlatform::request_screen_capture() { return screen_capture_allowed(); }

void FakePlatform::open_screen_capture_settings() { ++settings_opened; }

bool FakePlatform::capture_screen(const std::filesystem::path& png_path) {
  ++capture_calls;
  std::lock_guard lock(mutex);
  if (!script.capture_ok) return false;
  // Only the PNG signature is written, so the file exists and starts like a PNG but holds no
  // image.
  std::ofstream(png_path, std::ios::binary) << "\x89PNG\r\n\x1a\n";
  captured.push_back(png_path);
  return true;
}

std::optional<PendingScreenshot> FakePlatform::grab_screen(const std::filesystem::path& png_path) {
  bool later = false;
  {
    std::lock_guard lock(mutex);
    later = script.write_later;
  }
  if (!later) return Platform::grab_screen(png_path);
  std::function<void()> before_write;
  {
    std::lock_guard lock(mutex);
    ++capture_calls;
    if (!script.capture_ok) return std::nullopt;
    captured.push_back(png_path);
    // before_write is copied out under the lock, so the pending work can run it later without
    // holding the mutex; a test can use it to block or observe the thread that writes.
    before_write = script.before_write;
  }
  return PendingScreenshot([png_path, before_write] {
    if (before_write) before_write();
    std::ofstream(png_path, std::ios::binary) << "\x89PNG\r\n\x1a\n";
    return true;
  });
}

Result<std::filesystem::path> FakePlatform::app_data_dir() {
  std::lock_guard lock(mutex);
  return script.data_dir;
}

Result<bool> FakePlatform::autostart_registered() {
  std::lock_guard lock(mutex);
  return script.autostart;
}

Result<void> FakePlatform::register_autostart() {
  ++autostart_registrations;
  std::lock_guard lock(mutex);
  script.autostart = true;
  return {};
}

WindowAccessState FakePlatform::window_access() {
  std::lock_guard lock(mutex);
  return script.window_access;
}

Result<void> FakePlatform::install_window_reporter() {
  ++reporter_installs;
  std::lock_guard lock(mutex);
  // A scripted error leaves window_access unchanged.
  if (script.install_error) return std::unexpected(*script.install_error);
  script.window_access = script.window_access_after_install;
  return {};
}

}  // namespace orbanel
