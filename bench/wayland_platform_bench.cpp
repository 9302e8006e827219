// Cost of one monitor cycle's probes on Wayland (idle time, frontmost window, window list,
// microphone), beside bench_platform's X11 figures, against what a shell-script tracker spends
// on the same facts by asking the compositor with `swaymsg -t get_tree` each cycle. Runs inside
// tests/platform/wayland/wayland_session.sh (a headless sway), opens ten foot windows and starts a
// PulseAudio daemon of its own; prints both medians and the ratio. Also the screen capture to a
// PNG file.
//   tests/platform/wayland/wayland_session.sh -- build/.../bench/bench_wayland_platform
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "desktop_session.h"
#include "platform/wayland/wayland_platform.h"

namespace orbanel {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t WINDOWS = 10;

struct Desktop {
  std::vector<std::unique_ptr<Child>> windows;
  PulseServer pulse;
  std::unique_ptr<Platform> platform;

  Desktop() {
    if (!getenv("SWAYSOCK")) {
      std::fputs("run this inside tests/platform/wayland/wayland_session.sh (it needs a headless sway)\n", stderr);
      std::exit(1);
    }
    const char* apps[] = {"firefox", "code",     "slack", "thunderbird", "org.gnome.Terminal",
                          "evince",  "nautilus", "gimp",  "libreoffice", "spotify"};
    for (const char* app : apps) {
      windows.push_back(
          std::make_unique<Child>(std::vector<std::string>{"foot", "--log-level=error", "--title",
                                                           std::string(app) + " \xE2\x80\x94 a document title",
                                                           "--app-id", app, "sh", "-c", "cat >/dev/null"},
                                  EnvChanges{}));
    }
    if (!pulse.ok()) {
      std::fputs("the benchmark's PulseAudio daemon did not start\n", stderr);
      std::exit(1);
    }
    setenv("PULSE_SERVER", pulse.address().c_str(), 1);
    platform = make_wayland_platform(WaylandDesktop::other);
    if (!eventually([&] { return platform->on_screen_windows().size() == WINDOWS; }, 20s)) {
      std::fputs("sway did not list the benchmark's windows\n", stderr);
      std::exit(1);
    }
    run_command({"swaymsg", "[app_id=\"thunderbird\"]", "focus"}, {});
  }
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

std::vector<double> probe_ms, shell_ms;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ProbeCycle(benchmark::State& state) {
  Platform& p = *desktop().platform;
  if (!eventually([&] { return p.frontmost_window().has_value(); })) state.SkipWithError("no window in front");
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(p.idle_seconds());
    benchmark::DoNotOptimize(p.frontmost_window());
    benchmark::DoNotOptimize(p.on_screen_windows());
    benchmark::DoNotOptimize(p.microphone_in_use());
    probe_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_ProbeCycle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ShellCycle(benchmark::State& state) {
  desktop();
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = command_output({"swaymsg", "-t", "get_tree"}, {}).has_value();
    shell_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!ok) state.SkipWithError("swaymsg failed");
  }
}
BENCHMARK(BM_ShellCycle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_CaptureToPngFile(benchmark::State& state) {
  Platform& p = *desktop().platform;
  ScratchDir dir;
  for (auto _ : state) {
    if (!p.capture_screen(dir.path() / "shot.png")) state.SkipWithError("capture_screen failed");
  }
}
BENCHMARK(BM_CaptureToPngFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbanel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using orbanel::median;
  const double probes = median(orbanel::probe_ms), shell = median(orbanel::shell_ms);
  if (probes > 0 && shell > 0) {
    std::printf("\nmedian Wayland probe cycle (idle, frontmost, window list of 10, microphone): %.3f ms\n", probes);
    std::printf("median shell-script cycle (swaymsg -t get_tree): %.3f ms\n", shell);
    std::printf("in-process probes are %.0fx cheaper\n", shell / probes);
  }
  return 0;
}
