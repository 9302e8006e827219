// Cost of one monitor cycle's probes on X11 (idle time, frontmost window, window list,
// microphone) against what a shell-script tracker spends on the same facts by starting
// `xdotool getactivewindow getwindowname` and `xprintidle` each cycle. Runs its own Xvfb,
// openbox, ten test windows and a PulseAudio daemon, and prints both medians and the ratio.
// Also the screen capture on a 1920x1080 screen: the grab through a kept shared segment against
// the previous form (a segment made per grab, converted where it is taken), and the longest probe
// cycle while a screenshot is in flight, for the previous form (grab and encoding on the
// probes' connection at normal priority), with a connection of its own and the encoding on a
// low-priority thread, and the present form, which also starts the grab right after a cycle.
// `--short` only checks that everything runs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "desktop_session.h"
#include "platform/linux/heap_tuning.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_idle.h"
#include "platform/x11/x11_windows.h"
#include "core/base/worker_pool.h"
#include "core/tracking/sampling_pause.h"

extern char** environ;

namespace orbanel {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

bool short_mode = false;

struct Desktop {
  Xvfb xvfb{"1920x1080x24"};
  Openbox openbox{xvfb};
  TestWindows windows{
      xvfb, [] {
        std::vector<std::string> args;
        const char* apps[] = {"Firefox", "Code",     "Slack", "Thunderbird", "Gnome-terminal",
                              "Evince",  "Nautilus", "Gimp",  "Libreoffice", "Spotify"};
        for (const char* app : apps) {
          args.insert(args.end(), {"--title", std::string(app) + " \xE2\x80\x94 a document title", "--class", app});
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
    platform = make_x11_platform();
    x = X11Connection::open(xvfb.display().c_str());
  }
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

std::vector<double> probe_ms, shell_ms, grab_old_ms, grab_new_ms;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

// The previous form of the grab: a segment made, attached and dropped for every picture, and the
// picture converted to RGB before the grab returns.
void BM_GrabSegmentPerGrab(benchmark::State& state) {
  auto& x = *desktop().x;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!capture_root(x, CaptureMethod::shared_memory)) state.SkipWithError("MIT-SHM capture failed");
    grab_old_ms.push_back(ms_since(start));
  }
}

void BM_GrabKeptSegment(benchmark::State& state) {
  auto own = X11Connection::open(desktop().xvfb.display().c_str());
  ScreenGrabber grabber(*own);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!grabber.grab()) state.SkipWithError("grab failed");
    grab_new_ms.push_back(ms_since(start));
  }
  if (grabber.segments_made() != 1) state.SkipWithError("the segment was not kept");
}

void BM_CapturePlain(benchmark::State& state) {
  auto& x = *desktop().x;
  for (auto _ : state) {
    if (!capture_root(x, CaptureMethod::plain)) state.SkipWithError("XGetImage capture failed");
  }
}

void BM_CaptureToPngFile(benchmark::State& state) {
  Platform& p = *desktop().platform;
  ScratchDir dir;
  for (auto _ : state) {
    if (!p.capture_screen(dir.path() / "shot.png")) state.SkipWithError("capture_screen failed");
  }
}

// The sampling cycle while screenshots are taken: one thread runs probe cycles (on the probes'
// own connection, `pause` between them, each cycle's end told as the monitor tells it) while
// `shoot` takes `shots` screenshots one after the other; returns the cycles that overlapped a
// screenshot in flight and those that did not.
struct CycleTimes {
  std::vector<double> during, between;
};

CycleTimes cycles_while(int shots, const std::function<void(int)>& shoot,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(2)) {
  auto& d = desktop();
  std::atomic<bool> in_flight{false}, done{false};
  CycleTimes times;
  std::thread prober([&] {
    while (!done) {
      const bool busy_before = in_flight;
      const auto start = Clock::now();
      (void)query_idle_seconds(*d.x);
      (void)query_frontmost_window(*d.x);
      (void)query_on_screen_windows(*d.x);
      (void)d.platform->microphone_in_use();
      const double ms = ms_since(start);
      (busy_before || in_flight ? times.during : times.between).push_back(ms);
      note_sampling_cycle_done();
      std::this_thread::sleep_for(pause);
    }
  });
  for (int i = 0; i < shots; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    in_flight = true;
    shoot(i);
    in_flight = false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  prober.join();
  return times;
}

void report_cycles(const char* form, const CycleTimes& t) {
  std::printf("  %-58s cycles %4zu during, worst %7.3f ms, median %6.3f ms; %4zu between, worst %6.3f ms\n", form,
              t.during.size(), t.during.empty() ? 0 : *std::max_element(t.during.begin(), t.during.end()),
              median(t.during), t.between.size(),
              t.between.empty() ? 0 : *std::max_element(t.between.begin(), t.between.end()));
}

void screenshot_cycles() {
  auto& d = desktop();
  ScratchDir dir;
  const int shots = short_mode ? 1 : 8;
  // Previous form: the capture thread grabs on the probes' connection, converts and encodes in place.
  const CycleTimes before = cycles_while(shots, [&](int i) {
    std::thread capture([&] {
      auto img = capture_root(*d.x);
      if (!img || !write_png(*img, dir.path() / ("old" + std::to_string(i) + ".png")))
        std::fprintf(stderr, "previous form: capture failed\n");
    });
    capture.join();
  });
  // Present form: the platform grabs on its own connection; the writing goes to a low-priority
  // thread. `aligned`: the grab starts right after a cycle, as the tracker's screenshots do.
  WorkerPool writer(1, WorkerPriority::low);
  const auto present = [&](bool aligned) {
    return [&, aligned](int i) {
      std::promise<bool> written;
      std::thread capture([&] {
        if (aligned) wait_for_sampling_pause();
        auto pending = d.platform->grab_screen(dir.path() / ("new" + std::to_string(i) + ".png"));
        if (!pending) {
          written.set_value(false);
          return;
        }
        auto shared = std::make_shared<PendingScreenshot>(std::move(*pending));
        writer.submit([shared, &written] { written.set_value((*shared)()); });
      });
      capture.join();
      if (!written.get_future().get()) std::fprintf(stderr, "present form: capture failed\n");
    };
  };
  const CycleTimes after = cycles_while(shots, present(false));
  // The tracker samples every 3 s; a tenth of that keeps this run short and still leaves the
  // grab a whole pause to itself.
  const CycleTimes aligned = cycles_while(shots, present(true), std::chrono::milliseconds(300));
  std::printf("\nprobe cycles while a screenshot is in flight (1920x1080, %d screenshots each):\n", shots);
  report_cycles("previous (shared connection, encoding in place)", before);
  report_cycles("own connection, low-priority encoding, grab at any time", after);
  report_cycles("the same, grab right after a cycle (300 ms pauses)", aligned);
  const auto worst = [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  };
  if (worst(aligned.during) > 0)
    std::printf("  the worst cycle during a screenshot is %.1fx shorter\n",
                worst(before.during) / worst(aligned.during));
  if (!std::filesystem::exists(dir.path() / "new0.png") || !std::filesystem::exists(dir.path() / "old0.png")) {
    std::fprintf(stderr, "a screenshot file is missing\n");
    std::exit(1);
  }
}

}  // namespace
}  // namespace orbanel

int main(int argc, char** argv) {
  using namespace orbanel;
  tune_heap_for_repeated_reads();  // as the tracker runs
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      short_mode = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // The short run proves every path works; its figures mean nothing.
  const double probe_time = short_mode ? 0.01 : 2.0, capture_time = short_mode ? 0.01 : 1.0;
  benchmark::RegisterBenchmark("BM_ProbeCycle", BM_ProbeCycle)->Unit(benchmark::kMicrosecond)->MinTime(probe_time);
  benchmark::RegisterBenchmark("BM_ShellCycle", BM_ShellCycle)->Unit(benchmark::kMicrosecond)->MinTime(probe_time);
  benchmark::RegisterBenchmark("BM_GrabSegmentPerGrab", BM_GrabSegmentPerGrab)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(capture_time);
  benchmark::RegisterBenchmark("BM_GrabKeptSegment", BM_GrabKeptSegment)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(capture_time);
  benchmark::RegisterBenchmark("BM_CapturePlain", BM_CapturePlain)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(capture_time);
  benchmark::RegisterBenchmark("BM_CaptureToPngFile", BM_CaptureToPngFile)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(capture_time);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double grab_old = median(grab_old_ms), grab_new = median(grab_new_ms);
  if (grab_old > 0 && grab_new > 0) {
    std::printf(
        "\nmedian grab of the 1920x1080 screen: segment per grab %.3f ms, kept segment %.3f ms (%.1fx faster)\n",
        grab_old, grab_new, grab_old / grab_new);
  }
  screenshot_cycles();
  const double probes = median(orbanel::probe_ms), shell = median(orbanel::shell_ms);
  if (probes > 0 && shell > 0) {
    std::printf("\nmedian probe cycle (idle, frontmost, window list of 10, microphone): %.3f ms\n", probes);
    std::printf("median shell-script cycle (xdotool getactivewindow getwindowname; xprintidle): %.3f ms\n", shell);
    std::printf("in-process probes are %.0fx cheaper\n", shell / probes);
  }
  return 0;
}
