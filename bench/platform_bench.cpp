// Cost of one monitor cycle's probes on X11 (idle time, frontmost window, window list,
// microphone) against what a shell-script tracker spends on the same facts by starting
// `xdotool getactivewindow getwindowname` and `xprintidle` each cycle. Runs its own Xvfb,
// openbox, ten test windows and a PulseAudio daemon, and prints both medians and the ratio.
// Also the screen capture: MIT-SHM against XGetImage, and the PNG encoding.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "desktop_session.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/x11_capture.h"
#include "platform/linux/x11_connection.h"

extern char** environ;

namespace orbanel {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

struct Desktop {
  Xvfb xvfb;
  Openbox openbox{xvfb};
  TestWindows windows{xvfb, [] {
                        std::vector<std::string> args;
                        const char* apps[] = {"Firefox", "Code", "Slack", "Thunderbird", "Gnome-terminal",
                                              "Evince", "Nautilus", "Gimp", "Libreoffice", "Spotify"};
                        for (const char* app : apps) {
                          args.insert(args.end(), {"--title", std::string(app) + " \xE2\x80\x94 a document title",
                                                   "--class", app});
                        }
                        return args;
                      }()};
  PulseServer pulse;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<X11Connection> x;

  Desktop() {
    if (!xvfb.ok() || !openbox.ok() || !windows.ok() || !pulse.ok()) {
      std::fprintf(stderr, "the benchmark desktop did not start (Xvfb %d, openbox %d, windows %d, pulse %d)\n",
                   xvfb.ok(), openbox.ok(), windows.ok(), pulse.ok());
      std::exit(1);
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("PULSE_SERVER", pulse.address().c_str(), 1);
    run_command({"xdotool", "windowactivate", "--sync", windows.hex_id(3)}, xvfb.env());
    platform = make_linux_platform();
    x = X11Connection::open(xvfb.display().c_str());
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
  if (!p.frontmost_window() || p.on_screen_windows().size() != 10) state.SkipWithError("probes see no windows");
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

// Starts a command with its output into a pipe, reads it all, and waits for it.
bool run_and_read(std::vector<std::string> argv) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buf[4096];
  while (read(fds[0], buf, sizeof buf) > 0) {
  }
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ShellCycle(benchmark::State& state) {
  desktop();
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool ok = run_and_read({"xdotool", "getactivewindow", "getwindowname"}) && run_and_read({"xprintidle"});
    shell_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!ok) state.SkipWithError("xdotool or xprintidle failed");
  }
}
BENCHMARK(BM_ShellCycle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_CaptureSharedMemory(benchmark::State& state) {
  auto& x = *desktop().x;
  for (auto _ : state) {
    if (!capture_root(x, CaptureMethod::shared_memory)) state.SkipWithError("MIT-SHM capture failed");
  }
}
BENCHMARK(BM_CaptureSharedMemory)->Unit(benchmark::kMillisecond);

void BM_CapturePlain(benchmark::State& state) {
  auto& x = *desktop().x;
  for (auto _ : state) {
    if (!capture_root(x, CaptureMethod::plain)) state.SkipWithError("XGetImage capture failed");
  }
}
BENCHMARK(BM_CapturePlain)->Unit(benchmark::kMillisecond);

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
    std::printf("\nmedian probe cycle (idle, frontmost, window list of 10, microphone): %.3f ms\n", probes);
    std::printf("median shell-script cycle (xdotool getactivewindow getwindowname; xprintidle): %.3f ms\n", shell);
    std::printf("in-process probes are %.0fx cheaper\n", shell / probes);
  }
  return 0;
}
