// Daily and monthly summaries on a three-year store: the plain full-scan SQL (only the exact
// local-date test) against ours, which puts the index-usable start range beside it.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_store_fill.h"

namespace {

using namespace orbanel;
using bench::bench_store;
using bench::with_db;
using sqlite::Statement;

const char* const DAY = "2024-06-12";  // a Wednesday in the middle of the three years
constexpr int YEAR = 2024;
constexpr unsigned MONTH = 6;


// Runs `sql` with ?1 = `date` and reads every row; the plain form's whole cost is the scan.
std::int64_t run_plain(sqlite3* db, const std::string& sql, const std::string& date) {
  auto stmt = Statement::prepare(db, sql);
  stmt->bind(1, date);
  std::int64_t sum = 0;
  while (stmt->step().value()) sum += stmt->int64(0) + stmt->int64(1);
  return sum;
}

// The same three day queries without the range condition.
std::int64_t full_scan_day(const std::string& date) {
  return with_db([&](sqlite3* db) {
    std::int64_t sum = 0;
    sum += run_plain(db,
                     "SELECT duration_seconds, is_idle, is_meeting FROM activities "
                     "WHERE date(timestamp_start, 'localtime') = ?1",
                     date);
    sum += run_plain(db,
                     "SELECT SUM(a.duration_seconds), a.client_id, c.name, c.color FROM activities a "
                     "LEFT JOIN clients c ON a.client_id = c.id WHERE date(a.timestamp_start, 'localtime') = ?1 "
                     "AND a.client_id IS NOT NULL AND a.is_idle = 0 GROUP BY a.client_id "
                     "ORDER BY SUM(a.duration_seconds) DESC",
                     date);
    sum += run_plain(db,
                     "SELECT SUM(duration_seconds), category FROM activities WHERE date(timestamp_start, "
                     "'localtime') = ?1 AND is_idle = 0 GROUP BY category ORDER BY SUM(duration_seconds) DESC",
                     date);
    return sum;
  });
}

// The month's day rows and one top-client query per day, without the range condition.
std::int64_t full_scan_month(int year, unsigned month) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04d-%02u", year, month);
  return with_db([&](sqlite3* db) {
    std::vector<std::string> days;
    auto rows = Statement::prepare(db,
                                   "SELECT date(timestamp_start, 'localtime') AS d, "
                                   "SUM(CASE WHEN is_idle = 0 THEN duration_seconds ELSE 0 END), "
                                   "SUM(CASE WHEN is_idle = 0 AND is_meeting = 0 THEN duration_seconds ELSE 0 END) "
                                   "FROM activities WHERE d LIKE ?1 || '%' GROUP BY d ORDER BY d ASC");
    rows->bind(1, std::string(prefix));
    while (rows->step().value()) days.push_back(rows->text(0));
    std::int64_t sum = 0;
    for (const auto& d : days)
      sum += run_plain(db,
                       "SELECT SUM(a.duration_seconds) AS total, c.name, c.color FROM activities a "
                       "LEFT JOIN clients c ON a.client_id = c.id WHERE date(a.timestamp_start, 'localtime') = ?1 "
                       "AND a.client_id IS NOT NULL AND a.is_idle = 0 GROUP BY a.client_id "
                       "ORDER BY total DESC LIMIT 3",
                       d);
    return sum;
  });
}

void BM_DailySummary_FullScan(benchmark::State& state) {
  bench::ensure_bench_store();
  for (auto _ : state) benchmark::DoNotOptimize(full_scan_day(DAY));
}

void BM_DailySummary_Ours(benchmark::State& state) {
  bench::ensure_bench_store();
  std::int64_t total = 0;
  for (auto _ : state) total = bench_store().get_daily_summary(DAY).value().total_seconds;
  state.counters["totalSeconds"] = static_cast<double>(total);
}

void BM_MonthSummary_FullScan(benchmark::State& state) {
  bench::ensure_bench_store();
  for (auto _ : state) benchmark::DoNotOptimize(full_scan_month(YEAR, MONTH));
}

void BM_MonthSummary_Ours(benchmark::State& state) {
  bench::ensure_bench_store();
  std::size_t days = 0;
  for (auto _ : state) days = bench_store().get_month_summary(YEAR, MONTH).value().size();
  state.counters["days"] = static_cast<double>(days);
}

// The full-scan month reads the whole table 30 times per run: a few runs say enough.
BENCHMARK(BM_DailySummary_FullScan)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DailySummary_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthSummary_FullScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthSummary_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("TZ", "Europe/Madrid", 1);  // a zone with summer time, as the users have
  ::tzset();
  bench::ensure_bench_store();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
