// Scripted probes for tests: every answer is a field the test sets; every call is counted.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "platform/platform.h"

namespace orbanel {

class FakePlatform final : public Platform {
 public:
  // What the probes answer. Guarded by `mutex` so tests may change them while a thread polls.
  struct Script {
    double idle = 0;
    std::optional<WindowInfo> front;
    std::vector<WindowInfo> windows;
    bool mic = false;
    bool capture_allowed = true;
    bool capture_ok = true;
    // Whether grab_screen() leaves the file to its pending work, which first runs `before_write`
    // (on the thread that runs the work). Off: the picture is taken and written at once.
    bool write_later = false;
    std::function<void()> before_write;
    std::filesystem::path data_dir = "/tmp/orbanel-fake";
    bool autostart = false;
    WindowAccessState window_access;
    // What install_window_reporter() answers: nothing is success; an install moves the access
    // to `window_access_after_install`.
    std::optional<std::string> install_error;
    WindowAccessState window_access_after_install;
  };

  void set(const Script& s) {
    std::lock_guard lock(mutex);
    script = s;
  }
  template <class F>
  void edit(F&& f) {
    std::lock_guard lock(mutex);
    f(script);
  }

  double idle_seconds() override;
  std::optional<WindowInfo> frontmost_window() override;
  std::vector<WindowInfo> on_screen_windows() override;
  bool microphone_in_use() override;
  bool screen_capture_allowed() override;
  bool request_screen_capture() override;
  void open_screen_capture_settings() override;
  bool capture_screen(const std::filesystem::path& png_path) override;
  std::optional<PendingScreenshot> grab_screen(const std::filesystem::path& png_path) override;
  std::string os_name() override { return "linux"; }
  Result<std::filesystem::path> app_data_dir() override;
  Result<bool> autostart_registered() override;
  Result<void> register_autostart() override;
  WindowAccessState window_access() override;
  Result<void> install_window_reporter() override;

  std::atomic<int> idle_calls{0}, front_calls{0}, windows_calls{0}, mic_calls{0}, capture_calls{0}, settings_opened{0},
      autostart_registrations{0}, reporter_installs{0};
  std::vector<std::filesystem::path> captured;  // under mutex

  std::mutex mutex;
  Script script;
};

}  // namespace orbanel
