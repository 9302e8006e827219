// Fills a store with about three years of realistic activity blocks, for the store benchmarks.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/store/day_range.h"
#include "core/store/store.h"
#include "core/store/store_internal.h"
#include "platform/linux/heap_tuning.h"

namespace orbanel::bench {

// The benchmark's store, open for the rest of the program once opened.
inline std::optional<Store>& opened_store() {
  static auto* store = new std::optional<Store>();
  return *store;
}
inline Store& bench_store() { return *opened_store(); }
inline Result<void> open_bench_store(const std::string& path) {
  auto r = Store::open(path);
  if (!r) return std::unexpected(r.error());
  opened_store().emplace(std::move(*r));
  return {};
}
// Runs `body(sqlite3*)` on the store's own connection (fills and direct counts).
template <class F>
auto with_db(F&& body) {
  return StoreAccess::impl(bench_store()).with_connection(std::forward<F>(body));
}

// Working days of 8-9 hours cut into blocks of 20 s to 15 min, a few idle and meeting blocks,
// weekends mostly empty: about 600,000 rows for 3 years. Returns the number of rows.
inline long fill_three_years(const std::filesystem::path& dir, int years = 3) {
  std::filesystem::create_directories(dir);
  const auto path = (dir / "tracker.db").string();
  if (auto r = open_bench_store(path); !r) {
    std::fprintf(stderr, "open_bench_store: %s\n", r.error().c_str());
    std::exit(1);
  }
  // A store filled by an earlier run is reused: filling takes far longer than measuring.
  const long existing = with_db([](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(db, "SELECT count(*) FROM activities");
    return stmt && stmt->step().value_or(false) ? static_cast<long>(stmt->int64(0)) : 0L;
  });
  if (existing > 0) return existing;
  std::mt19937 rng(7);
  const char* apps[] = {"Google Chrome", "Code", "Slack", "Figma", "Mail", "zoom.us", "Notion", "Terminal"};
  const char* clients[] = {"casa-lumbre", "verdemar-hoteles", "andes-outdoor", "nube-fit", "bodega-alcor", "internal"};
  const char* categories[] = {"development", "communication", "design", "email", "meeting", "research"};
  long rows = 0;
  with_db([&](sqlite3* db) {
    (void)sqlite::exec(db, "BEGIN");
    auto stmt = sqlite::Statement::prepare(
        db,
        "INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, window_title, "
        "client_id, category, confidence_score, is_idle, is_meeting, synced) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0.8, ?9, ?10, 1)");
    using namespace std::chrono;
    const sys_days first = year_month_day{year{2023}, month{1}, day{2}};
    for (int d = 0; d < 365 * years; ++d) {
      const sys_days today = first + days{d};
      const weekday wd{today};
      const bool weekend = wd == Saturday || wd == Sunday;
      if (weekend && rng() % 5 != 0) continue;
      Instant at = Instant{today} + hours(8) + minutes(rng() % 60);
      const Instant stop = at + hours(weekend ? 2 : 8) + minutes(rng() % 90);
      while (at < stop) {
        const int len = 3 + static_cast<int>(rng() % 95);
        const bool idle = rng() % 40 == 0;
        const bool meeting = !idle && rng() % 25 == 0;
        const Instant end = at + seconds(len);
        stmt->reset();
        char id[32];
        std::snprintf(id, sizeof id, "r%ld", rows);
        stmt->bind(1, id).bind(2, to_stored(at)).bind(3, to_stored(end));
        stmt->bind(4, static_cast<std::int64_t>(len))
            .bind(5, apps[rng() % 8])
            .bind(6, std::string("Window ").append(std::to_string(rng() % 50)));
        if (idle) stmt->bind_null(7);
        else stmt->bind(7, clients[rng() % 6]);
        stmt->bind(8, idle ? "idle" : categories[rng() % 6]).bind(9, idle).bind(10, meeting);
        (void)stmt->run();
        ++rows;
        at = end + seconds(rng() % 20 == 0 ? 3 + rng() % 120 : 0);
      }
    }
    (void)sqlite::exec(db, "COMMIT");
    return 0;
  });
  return rows;
}

// The shared benchmark store in the temp folder, filled on first use and reused afterwards.
inline void ensure_bench_store() {
  static const long rows = [] {
    tune_heap_for_repeated_reads();  // as the program does at start
    const long n = fill_three_years(std::filesystem::temp_directory_path() / "orbanel-bench-store");
    std::printf("store: %ld rows over three years\n", n);
    return n;
  }();
  (void)rows;
}

}  // namespace orbanel::bench
