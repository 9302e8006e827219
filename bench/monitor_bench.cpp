// Costs of the monitor's work: classifying a block against the seeded and 100 added clients,
// and one sample with fake probes, with and without store work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/tracking/activity_monitor.h"
#include "core/store/store.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;

// A fresh store in its own temp directory, with 100 clients beside the eleven seeded ones.
class BenchStore {
 public:
  BenchStore() {
    dir_ = std::filesystem::temp_directory_path() /
           ("orbanel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    auto opened = Store::open(dir_ / "tracker.db");
    if (!opened) {
      std::fprintf(stderr, "store: %s\n", opened.error().c_str());
      std::abort();
    }
    store_.emplace(std::move(*opened));
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      (void)store_->add_client("bench-" + n, "Bench Client " + n,
                               {"benchbrand" + n, "campaign-" + n, "Tienda Núm " + n}, "#123456");
    }
  }
  Store& store() { return *store_; }

  ~BenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::optional<Store> store_;
};

// No keyword matches: every rule and keyword is tried, the worst case.
void BM_ClassifyBlock(benchmark::State& state) {
  BenchStore store;
  FakeClock clock;
  set_app_clock(&clock);
  ClassifierMemory memory;
  (void)classify_block(store.store(), memory, "Google Chrome", "warm-up");
  for (auto _ : state) {
    benchmark::DoNotOptimize(classify_block(store.store(), memory, "Google Chrome", "Quarterly report - Google Docs"));
  }
  state.counters["rules"] = static_cast<double>(memory.rules.size());
  set_app_clock(nullptr);
}
BENCHMARK(BM_ClassifyBlock)->Repetitions(9)->ReportAggregatesOnly(true);

// Every call more than a minute after the last: the client list is read again from the store.
void BM_ClassifyBlockWithRuleReload(benchmark::State& state) {
  BenchStore store;
  FakeClock clock;
  set_app_clock(&clock);
  ClassifierMemory memory;
  for (auto _ : state) {
    clock.advance(61s);
    benchmark::DoNotOptimize(classify_block(store.store(), memory, "Google Chrome", "Quarterly report - Google Docs"));
  }
  set_app_clock(nullptr);
}
BENCHMARK(BM_ClassifyBlockWithRuleReload)->Repetitions(9)->ReportAggregatesOnly(true);

struct PollEnv {
  BenchStore store;
  FakeClock clock;
  FakePlatform fake;
  ActivityMonitor monitor{store.store(), fake};
  PollEnv() {
    set_app_clock(&clock);
    reset_tracking_status();
    fake.edit([](auto& s) {
      s.front = WindowInfo{"Visual Studio Code", "activity_monitor.cpp - orbanel"};
      s.windows = {{"Finder", "Documents"},
                   {"Slack", "general"},
                   {"Google Chrome", "Inbox - Gmail"},
                   {"Visual Studio Code", "activity_monitor.cpp - orbanel"},
                   {"Terminal", "zsh"}};
    });
    monitor.poll();  // opens the block
  }
  ~PollEnv() { set_app_clock(nullptr); }
};

// The common cycle: same window, no block change, no store work; all four probes run.
void BM_PollSameWindow(benchmark::State& state) {
  PollEnv env;
  for (auto _ : state) {
    env.clock.advance(1ns);  // stays under the one-minute checkpoint for any run length
    env.monitor.poll();
  }
}
BENCHMARK(BM_PollSameWindow)->Repetitions(9)->ReportAggregatesOnly(true);

// Cycles 3 s apart in one window: every twentieth one checkpoints and extends the stored row.
void BM_PollEvery3sWithCheckpoints(benchmark::State& state) {
  PollEnv env;
  for (auto _ : state) {
    env.clock.advance(3s);
    env.monitor.poll();
  }
}
BENCHMARK(BM_PollEvery3sWithCheckpoints)->Repetitions(9)->ReportAggregatesOnly(true);

// Every cycle a new window: each closes a 3-second block that is classified and inserted.
void BM_PollWindowChange(benchmark::State& state) {
  PollEnv env;
  const WindowInfo a{"Google Chrome", "Inbox - Gmail"};
  const WindowInfo b{"Slack", "general"};
  bool flip = false;
  for (auto _ : state) {
    env.clock.advance(3s);
    env.fake.edit([&](auto& s) { s.front = (flip = !flip) ? a : b; });
    env.monitor.poll();
  }
}
BENCHMARK(BM_PollWindowChange)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orbanel

BENCHMARK_MAIN();
