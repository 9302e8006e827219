// Daily, monthly and date-range summaries on a three-year store: the plain full-scan SQL (only
// the exact local-date test) against ours, which puts the index-usable start range beside it;
// and the month and a month's range as the per-day loop of earlier builds (one query per day on
// that range) against ours, one pass over the month's rows. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench_store_fill.h"

namespace {

using namespace orbanel;
using bench::bench_store;
using bench::with_db;
using sqlite::Statement;

const char* const DAY = "2024-06-12";  // a Wednesday in the middle of the three years
constexpr int YEAR = 2024;
constexpr unsigned MONTH = 6;
const char* const MONTH_FIRST = "2024-06-01";
const char* const MONTH_LAST = "2024-06-30";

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

// The month as earlier builds made it: the day rows, then one top-client query per day, each on
// the index-usable range of its day, through the start index those builds had (the summary
// index would otherwise speed this form up too).
std::size_t per_day_loop_month(int year, unsigned month) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04d-%02u", year, month);
  const auto days_in_month = unsigned(
      std::chrono::year_month_day_last{std::chrono::year{year} / std::chrono::month{month} / std::chrono::last}.day());
  return with_db([&](sqlite3* db) {
    std::vector<DaySummary> days;
    auto rows = Statement::prepare(db,
                                   "SELECT date(timestamp_start, 'localtime') AS d, "
                                   "SUM(CASE WHEN is_idle = 0 THEN duration_seconds ELSE 0 END), "
                                   "SUM(CASE WHEN is_idle = 0 AND is_meeting = 0 THEN duration_seconds ELSE 0 END) "
                                   "FROM activities INDEXED BY idx_activities_date WHERE " +
                                       start_range_sql("timestamp_start", 2) +
                                       " AND d LIKE ?1 || '%' GROUP BY d ORDER BY d ASC");
    rows->bind(1, std::string(prefix));
    bind_start_range(*rows, start_text_bounds(CivilDate{year, month, 1}, int(days_in_month)), 2);
    while (rows->step().value()) days.push_back(DaySummary{rows->text(0), rows->int64(1), rows->int64(2), {}});
    auto top = Statement::prepare(db,
                                  "SELECT c.name, c.color, SUM(a.duration_seconds) AS total FROM activities a "
                                  "INDEXED BY idx_activities_date LEFT JOIN clients c ON a.client_id = c.id WHERE " +
                                      start_range_sql("a.timestamp_start", 2) +
                                      " AND date(a.timestamp_start, 'localtime') = ?1 AND a.client_id IS NOT NULL "
                                      "AND a.is_idle = 0 GROUP BY a.client_id ORDER BY total DESC LIMIT 3");
    for (auto& day : days) {
      top->reset();
      top->bind(1, day.date);
      bind_start_range(*top, start_text_bounds(*parse_date_text(day.date), 1), 2);
      while (top->step().value()) day.top_clients.push_back(ClientTime{"", top->text(0), top->int64(2), top->text(1)});
    }
    return days.size();
  });
}

// A month's range as a per-day loop would make it: the daily summary of every day, merged.
std::int64_t per_day_loop_range(int year, unsigned month) {
  using namespace std::chrono;
  const year_month ym{std::chrono::year{year}, std::chrono::month{month}};
  std::int64_t total = 0;
  std::map<std::string, std::int64_t> clients, categories;
  for (sys_days d = ym / 1; d <= sys_days{ym / last}; d += days{1}) {
    const DailySummary s = bench_store().get_daily_summary(date_text(d)).value();
    total += s.total_seconds;
    for (const auto& c : s.by_client) clients[c.client_id] += c.seconds;
    for (const auto& c : s.by_category) categories[c.category] += c.seconds;
  }
  return total + std::int64_t(clients.size() + categories.size());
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

void BM_MonthSummary_PerDayLoop(benchmark::State& state) {
  bench::ensure_bench_store();
  for (auto _ : state) benchmark::DoNotOptimize(per_day_loop_month(YEAR, MONTH));
}

void BM_MonthRange_PerDayLoop(benchmark::State& state) {
  bench::ensure_bench_store();
  for (auto _ : state) benchmark::DoNotOptimize(per_day_loop_range(YEAR, MONTH));
}

void BM_MonthRange_Ours(benchmark::State& state) {
  bench::ensure_bench_store();
  std::int64_t total = 0;
  for (auto _ : state) total = bench_store().get_range_summary(MONTH_FIRST, MONTH_LAST).value().total_seconds;
  state.counters["totalSeconds"] = static_cast<double>(total);
}

// The full-scan month reads the whole table 30 times per run: a few runs say enough.
BENCHMARK(BM_DailySummary_FullScan)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DailySummary_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthSummary_FullScan)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthSummary_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthSummary_PerDayLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthRange_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthRange_PerDayLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of every benchmark, to print the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_DailySummary_FullScan", "BM_DailySummary_Ours"},
        {"BM_MonthSummary_FullScan", "BM_MonthSummary_Ours"},
        {"BM_MonthSummary_PerDayLoop", "BM_MonthSummary_Ours"},
        {"BM_MonthRange_PerDayLoop", "BM_MonthRange_Ours"},
    };
    for (const auto& [naive, ours] : pairs) {
      const auto a = medians_.find(naive), b = medians_.find(ours);
      if (a == medians_.end() || b == medians_.end() || b->second <= 0) continue;
      std::printf("%-28s %9.3f ms  vs  %-22s %7.3f ms  ratio %6.1fx\n", naive, a->second, ours, b->second,
                  a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::setenv("TZ", "Europe/Madrid", 1);  // a zone with summer time, as the users have
  ::tzset();
  bench::ensure_bench_store();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
}
