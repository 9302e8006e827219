// One day's activities on a three-year store: the plain full-scan query against ours, which adds
// an index-usable range on the start text beside the exact local-date test.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_store_fill.h"

namespace {

using namespace orbanel;
using bench::bench_store;
using bench::with_db;

const char* const DAY = "2024-06-12";  // a Wednesday in the middle of the three years

std::size_t full_scan_day(const char* date) {
  return with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(db, std::string("SELECT ") + ACTIVITY_COLUMNS +
                                                   " FROM activities WHERE date(timestamp_start, 'localtime') = ?1 "
                                                   "ORDER BY timestamp_start ASC");
    stmt->bind(1, date);
    std::size_t n = 0;
    while (stmt->step().value()) {
      benchmark::DoNotOptimize(read_activity(*stmt));
      ++n;
    }
    return n;
  });
}

void BM_GetActivities_FullScan(benchmark::State& state) {
  bench::ensure_bench_store();
  std::size_t n = 0;
  for (auto _ : state) n = full_scan_day(DAY);
  state.counters["rows"] = static_cast<double>(n);
}

void BM_GetActivities_Ours(benchmark::State& state) {
  bench::ensure_bench_store();
  std::size_t n = 0;
  for (auto _ : state) n = bench_store().get_activities(DAY).value().size();
  state.counters["rows"] = static_cast<double>(n);
}

BENCHMARK(BM_GetActivities_FullScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GetActivities_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the plan of our query so the index use is visible next to the figures.
void print_plan() {
  const auto b = start_text_bounds(*parse_date_text(DAY), 1);
  with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(
        db, std::string("EXPLAIN QUERY PLAN SELECT ") + ACTIVITY_COLUMNS + " FROM activities WHERE " +
                start_range_sql("timestamp_start", 2) +
                " AND date(timestamp_start, 'localtime') = ?1 ORDER BY timestamp_start ASC");
    stmt->bind(1, DAY);
    bind_start_range(*stmt, b, 2);
    while (stmt->step().value()) std::printf("query plan: %s\n", stmt->text(3).c_str());
    return 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::ensure_bench_store();
  print_plan();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
