#include "platform/x11/x11_platform.h"

#include <mutex>

#include "core/base/clock.h"
#include "core/base/log.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/pulse_microphone.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_idle.h"
#include "platform/x11/x11_windows.h"

namespace orbanel {
namespace {

constexpr auto RECONNECT_AFTER = std::chrono::seconds(5);

class X11Platform final : public LinuxDesktop {
 public:
  X11Platform() {
    std::lock_guard lock(x_mutex_);
    x_ = X11Connection::open();
    last_attempt_ = app_clock().monotonic();
    if (!x_) {
      log_line("platform", "cannot open the X display: window probes fail and idle time reads 0");
    } else if (!(idle_extension_ = has_idle_extension(*x_))) {
      log_line("platform", "the X server lacks the MIT-SCREEN-SAVER extension: idle time reads 0");
    }
  }

  double idle_seconds() override {
    auto x = connection();
    if (!x || !idle_extension_) return 0;
    return query_idle_seconds(*x).value_or(0);
  }
  std::optional<WindowInfo> frontmost_window() override {
    auto x = connection();
    return x ? query_frontmost_window(*x) : std::nullopt;
  }
  std::vector<WindowInfo> on_screen_windows() override {
    auto x = connection();
    return x ? query_on_screen_windows(*x) : std::vector<WindowInfo>{};
  }
  bool microphone_in_use() override { return microphone_.in_use(); }

  // X11 has no capture permission: any client may read the screen.
  bool screen_capture_allowed() override { return true; }
  bool request_screen_capture() override { return true; }
  void open_screen_capture_settings() override {}
  bool capture_screen(const std::filesystem::path& png_path) override {
    auto pending = grab_screen(png_path);
    return pending && (*pending)();
  }
  std::optional<PendingScreenshot> grab_screen(const std::filesystem::path& png_path) override {
    std::lock_guard lock(capture_mutex_);
    if (!grabber_ || !capture_x_->alive()) {
      grabber_.reset();
      // Its own connection: a grab never holds the lock the probes of the sampling cycle take.
      const MonoInstant now = app_clock().monotonic();
      if (capture_attempt_ && now - *capture_attempt_ < RECONNECT_AFTER) return std::nullopt;
      capture_attempt_ = now;
      capture_x_ = X11Connection::open();
      if (!capture_x_) return std::nullopt;
      grabber_ = std::make_unique<ScreenGrabber>(*capture_x_);
    }
    auto raw = grabber_->grab();
    if (!raw) return std::nullopt;
    return PendingScreenshot([raw = std::move(*raw), png_path] {
      auto image = to_rgb(raw);
      return image && write_png(*image, png_path);
    });
  }

 private:
  // The live connection, reopened at most every few seconds after the server went away. A
  // probe on another thread keeps the old one alive until it is done with it.
  std::shared_ptr<X11Connection> connection() {
    std::lock_guard lock(x_mutex_);
    if (x_ && x_->alive()) return x_;
    const MonoInstant now = app_clock().monotonic();
    if (now - last_attempt_ < RECONNECT_AFTER) return nullptr;
    last_attempt_ = now;
    x_ = X11Connection::open();
    if (x_) idle_extension_ = has_idle_extension(*x_);
    return x_;
  }

  // The capture's connection and the grabber that keeps its segment; the grabber goes first.
  std::mutex capture_mutex_;
  std::unique_ptr<X11Connection> capture_x_;
  std::unique_ptr<ScreenGrabber> grabber_;
  std::optional<MonoInstant> capture_attempt_;

  std::mutex x_mutex_;
  std::shared_ptr<X11Connection> x_;
  MonoInstant last_attempt_{};
  std::atomic<bool> idle_extension_{false};
  PulseMicrophone microphone_;
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform() { return std::make_unique<X11Platform>(); }

}  // namespace orbanel
