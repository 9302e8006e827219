#include "platform/wayland/wayland_platform.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/png_file.h"
#include "platform/linux/pulse_microphone.h"
#include "platform/wayland/desktop_reporter.h"
#include "platform/wayland/wayland_session.h"

namespace orbanel {
namespace {

constexpr auto RECONNECT_AFTER = std::chrono::seconds(5);
constexpr auto CONNECT_LIMIT = std::chrono::seconds(1);
constexpr auto CAPTURE_LIMIT = std::chrono::seconds(3);

// One line naming what the compositor lacks, or nothing when it offers all the probes need.
std::string missing_features(const WaylandFeatures& f) {
  std::string missing;
  auto add = [&](const char* what) { missing += missing.empty() ? what : std::string("; ") + what; };
  if (!f.toplevels) add("it lists no windows, so the frontmost window cannot be read");
  if (!f.seat || (!f.ext_idle && !f.kde_idle)) add("it reports no idle time, so idle time reads 0");
  if (!f.screencopy) add("it offers no screen copies, so screenshots fail");
  return missing;
}

class WaylandPlatform final : public LinuxDesktop {
 public:
  explicit WaylandPlatform(WaylandDesktop desktop) : desktop_(desktop) {
    std::lock_guard lock(mutex_);
    last_attempt_ = app_clock().monotonic();
    session_ = WaylandSession::open(nullptr, CONNECT_LIMIT);
    if (!session_) {
      std::fputs("[platform] cannot connect to the Wayland compositor: window probes fail and idle time reads 0\n",
                 stderr);
    } else if (auto missing = missing_features(session_->features()); !missing.empty()) {
      std::fprintf(stderr, "[platform] the Wayland compositor falls short: %s\n", missing.c_str());
    }
    // GNOME Shell and KWin list no windows to other programs: our add-on in the desktop does.
    if (desktop_ != WaylandDesktop::other && !(session_ && session_->features().toplevels)) {
      reporter_ = make_reporter();
    }
  }

  double idle_seconds() override {
    std::lock_guard lock(mutex_);
    auto* s = session();
    std::optional<double> idle = s ? s->idle_seconds(app_clock().monotonic()) : std::nullopt;
    if (!idle && reporter_) idle = reporter_->idle_seconds();
    return idle.value_or(0);
  }
  std::optional<WindowInfo> frontmost_window() override {
    std::lock_guard lock(mutex_);
    auto* s = session();
    if (s && s->features().toplevels) return s->frontmost();
    return reporter_ ? reporter_->frontmost() : std::nullopt;
  }
  // Where only the add-on reports, nothing lists the other windows: the list stays empty.
  std::vector<WindowInfo> on_screen_windows() override {
    std::lock_guard lock(mutex_);
    auto* s = session();
    return s ? s->windows() : std::vector<WindowInfo>{};
  }
  bool microphone_in_use() override { return microphone_.in_use(); }

  // The compositor decides who may copy the screen; where it offers copies, anyone may.
  bool screen_capture_allowed() override {
    std::lock_guard lock(mutex_);
    auto* s = session();
    return s && s->features().screencopy;
  }
  bool request_screen_capture() override { return screen_capture_allowed(); }
  void open_screen_capture_settings() override {}
  bool capture_screen(const std::filesystem::path& png_path) override {
    std::optional<RgbImage> image;
    {
      std::lock_guard lock(mutex_);
      if (auto* s = session()) image = s->capture(std::chrono::steady_clock::now() + CAPTURE_LIMIT);
    }
    return image && write_png(*image, png_path);
  }

  WindowAccessState window_access() override {
    std::lock_guard lock(mutex_);
    auto* s = session();
    if (s && s->features().toplevels) return {};
    if (reporter_) return reporter_->access();
    return {WindowAccess::unavailable, ""};
  }
  Result<void> install_window_reporter() override {
    std::lock_guard lock(mutex_);
    if (!reporter_) return std::unexpected(std::string("this desktop has no add-on to report windows"));
    return reporter_->install();
  }

 private:
  std::unique_ptr<DesktopReporter> make_reporter() {
    auto bus = session_bus();
    auto data = xdg_data_home();
    if (!bus || !data) {
      std::fprintf(stderr, "[platform] cannot reach the desktop to read windows: %s\n",
                   (!bus ? bus.error() : data.error()).c_str());
      return nullptr;
    }
    if (desktop_ == WaylandDesktop::gnome) return make_gnome_shell_reporter(std::move(*bus), *data);
    auto config = xdg_config_dir();
    if (!config) return nullptr;
    return make_kwin_reporter(std::move(*bus), *data, *config);
  }

  // The live session with the compositor's news handled, reconnected at most every few seconds
  // after it went away. The caller holds mutex_.
  WaylandSession* session() {
    if (session_ && session_->pump()) return session_.get();
    const MonoInstant now = app_clock().monotonic();
    if (session_) {
      session_.reset();
      last_attempt_ = now;  // the first new attempt waits as well: the compositor may be restarting
      return nullptr;
    }
    if (now - last_attempt_ < RECONNECT_AFTER) return nullptr;
    last_attempt_ = now;
    session_ = WaylandSession::open(nullptr, CONNECT_LIMIT);
    return session_.get();
  }

  WaylandDesktop desktop_;
  std::mutex mutex_;
  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<DesktopReporter> reporter_;
  MonoInstant last_attempt_{};
  PulseMicrophone microphone_;
};

}  // namespace

std::unique_ptr<Platform> make_wayland_platform(WaylandDesktop desktop) {
  return std::make_unique<WaylandPlatform>(desktop);
}

}  // namespace orbanel
