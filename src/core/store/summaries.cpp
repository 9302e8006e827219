// Daily and monthly totals of the activities table. Every query pairs the exact local-date test
// with a range on the stored start text, so SQLite walks the start index over the asked days
// instead of computing date() for every row of the table.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/store/day_range.h"
#include "core/store/store_internal.h"

namespace orbanel {

namespace {

using sqlite::Statement;

// Each row counts with its duration clamped as counted_seconds() does; the text is spliced in
// where the SQL sums durations.
#define COUNTED_MAX "31622400"
static_assert(MAX_COUNTED_SECONDS == 31622400);

ClientTime read_client_time(const Statement& row, int name_col, int seconds_col, int color_col) {
  ClientTime c;
  c.client_name = row.is_null(name_col) ? "" : row.text(name_col);
  c.seconds = row.int64(seconds_col);
  c.color = row.is_null(color_col) ? DEFAULT_CLIENT_COLOR : row.text(color_col);
  return c;
}

// The day's conditions: ?1 the local date, ?2 to ?7 the six start-text bounds.
std::string day_range() {
  return start_range_sql("a.timestamp_start", 2) + " AND date(a.timestamp_start, 'localtime') = ?1";
}

Statement& bind_day(Statement& stmt, const std::string& date, const StartTextBounds& b) {
  stmt.bind(1, date);
  bind_start_range(stmt, b, 2);
  return stmt;
}

Result<void> read_day_totals(sqlite3* db, const std::string& date, const StartTextBounds& b, DailySummary& s) {
  auto stmt = Statement::prepare(db, "SELECT a.duration_seconds, a.is_idle, a.is_meeting FROM activities a WHERE " + day_range());
  if (!stmt) return std::unexpected(stmt.error());
  bind_day(*stmt, date, b);
  return sqlite::for_each_row(*stmt, [&](const Statement& row) {
    count_block(s, counted_seconds(row.int64(0)), row.int64(1) != 0, row.int64(2) != 0);
  });
}

Result<void> read_day_clients(sqlite3* db, const std::string& date, const StartTextBounds& b, DailySummary& s) {
  auto stmt = Statement::prepare(
      db, std::string("SELECT a.client_id, c.name, SUM(MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX ")), c.color FROM activities a "
                      "LEFT JOIN clients c ON a.client_id = c.id WHERE ") +
              day_range() +
              " AND a.client_id IS NOT NULL AND a.is_idle = 0 GROUP BY a.client_id "
              "ORDER BY SUM(MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX ")) DESC");
  if (!stmt) return std::unexpected(stmt.error());
  bind_day(*stmt, date, b);
  return sqlite::for_each_row(*stmt, [&](const Statement& row) {
    ClientTime c = read_client_time(row, 1, 2, 3);
    c.client_id = row.text(0);
    s.by_client.push_back(std::move(c));
  });
}

Result<void> read_day_categories(sqlite3* db, const std::string& date, const StartTextBounds& b,
                                      DailySummary& s) {
  auto stmt = Statement::prepare(db, std::string("SELECT a.category, SUM(MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX ")) FROM activities a WHERE ") +
                                         day_range() +
                                         " AND a.is_idle = 0 GROUP BY a.category ORDER BY SUM(MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX ")) DESC");
  if (!stmt) return std::unexpected(stmt.error());
  bind_day(*stmt, date, b);
  return sqlite::for_each_row(*stmt, [&](const Statement& row) {
    s.by_category.push_back(CategoryTime{row.is_null(0) ? UNKNOWN_CATEGORY : row.text(0), row.int64(1)});
  });
}

}  // namespace

Result<DailySummary> Store::get_daily_summary(const std::string& date) {
  const auto civil = parse_date_text(date);
  return impl_->with_connection([&](sqlite3* db) -> Result<DailySummary> {
    DailySummary s;
    s.date = date;
    // date() only ever yields well-formed dates, so any other text matches no row.
    if (!civil) return s;
    const auto bounds = start_text_bounds(*civil, 1);
    if (auto r = read_day_totals(db, date, bounds, s); !r) return std::unexpected(r.error());
    if (auto r = read_day_clients(db, date, bounds, s); !r) return std::unexpected(r.error());
    if (auto r = read_day_categories(db, date, bounds, s); !r) return std::unexpected(r.error());
    return s;
  });
}

Result<DailySummary> Store::get_daily_totals(const std::string& date) {
  const auto civil = parse_date_text(date);
  return impl_->with_connection([&](sqlite3* db) -> Result<DailySummary> {
    DailySummary s;
    s.date = date;
    if (!civil) return s;
    if (auto r = read_day_totals(db, date, start_text_bounds(*civil, 1), s); !r) return std::unexpected(r.error());
    return s;
  });
}

Result<std::vector<DaySummary>> Store::get_month_summary(std::int32_t year, std::uint32_t month) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<DaySummary>> {
    std::vector<DaySummary> days;
    // date() writes years 0000 to 9999 and months 01 to 12; no other prefix can match.
    if (year < 0 || year > 9999 || month < 1 || month > 12) return days;
    using namespace std::chrono;
    const year_month ym{std::chrono::year{year}, std::chrono::month{month}};
    const int length = int(unsigned(year_month_day_last{ym / last}.day()));
    const auto bounds = start_text_bounds(CivilDate{year, month, 1}, length);
    const std::string prefix = date_text(sys_days{ym / 1}).substr(0, 7);  // "YYYY-MM"

    auto rows = Statement::prepare(
        db,
        std::string("SELECT date(timestamp_start, 'localtime') AS d, "
        "SUM(CASE WHEN is_idle = 0 THEN MIN(MAX(duration_seconds, 0), " COUNTED_MAX ") ELSE 0 END), "
        "SUM(CASE WHEN is_idle = 0 AND is_meeting = 0 THEN MIN(MAX(duration_seconds, 0), " COUNTED_MAX ") ELSE 0 END) "
        "FROM activities WHERE ") +
            start_range_sql("timestamp_start", 2) + " AND d LIKE ?1 || '%' GROUP BY d ORDER BY d ASC");
    if (!rows) return std::unexpected(rows.error());
    rows->bind(1, prefix);
    bind_start_range(*rows, bounds, 2);
    if (auto r = sqlite::for_each_row(*rows, [&](const Statement& row) {
          days.push_back(DaySummary{row.text(0), row.int64(1), row.int64(2), {}});
        });
        !r)
      return std::unexpected(r.error());

    auto top = Statement::prepare(db, std::string("SELECT c.name, c.color, SUM(MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX ")) AS total "
                                                  "FROM activities a LEFT JOIN clients c ON a.client_id = c.id "
                                                  "WHERE ") +
                                          day_range() +
                                          " AND a.client_id IS NOT NULL AND a.is_idle = 0 GROUP BY a.client_id "
                                          "ORDER BY total DESC LIMIT 3");
    if (!top) return std::unexpected(top.error());
    for (DaySummary& day : days) {
      const auto civil = parse_date_text(day.date);
      if (!civil) continue;  // date() wrote it, so this does not happen
      top->reset();
      bind_day(*top, day.date, start_text_bounds(*civil, 1));
      if (auto r = sqlite::for_each_row(*top, [&](const Statement& row) { day.top_clients.push_back(read_client_time(row, 0, 2, 1)); });
          !r)
        return std::unexpected(r.error());
    }
    return days;
  });
}

}  // namespace orbanel
