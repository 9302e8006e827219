// Daily, monthly and range totals of the activities table, added up block by block under the
// rule of FiguresTally. Every pass bounds the stored start text, so SQLite walks the start index
// over the asked days instead of computing date() for every row of the table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/day_range.h"
#include "core/store/store_internal.h"

namespace orbanel {

namespace {

using sqlite::Statement;

// One pass over the rows of the local days [first, first + days), each added to the tally of the
// day its start falls on: the start range picks the rows out through the index, and the finder
// tells the day for the store's own form; SQLite's date() is asked only for the rows it leaves
// open, so the result is the exact date(timestamp_start, 'localtime') test at a fraction of its
// cost.
Result<std::vector<FiguresTally>> tally_days(sqlite3* db, CivilDate first, int days) {
  std::vector<FiguresTally> tally(static_cast<std::size_t>(days));
  auto rows = Statement::prepare(
      db, std::string("SELECT a.timestamp_start, a.duration_seconds, a.is_idle, a.is_meeting, a.client_id, "
                      "a.category FROM activities a WHERE ") +
              start_range_sql("a.timestamp_start", 1));
  if (!rows) return std::unexpected(rows.error());
  auto ask = Statement::prepare(db, "SELECT date(?1, 'localtime')");
  if (!ask) return std::unexpected(ask.error());
  bind_start_range(*rows, start_text_bounds(first, days), 1);
  const LocalDayFinder finder(first, days);
  using namespace std::chrono;
  const sys_days first_day{year{first.year} / month{first.month} / day{first.day}};
  std::string asked_error;
  const auto optional_text = [](const Statement& row, int col) {
    return row.is_null(col) ? std::optional<std::string_view>() : row.text_view(col);
  };
  auto r = sqlite::for_each_row(*rows, [&](const Statement& row) {
    const std::string_view start = row.text_view(0);
    std::optional<long> index = finder.day_index(start);
    if (!index) {
      ask->reset();
      ask->bind(1, start);
      auto more = ask->step();
      if (!more) {
        if (asked_error.empty()) asked_error = more.error();
        return;
      }
      const auto date = *more && !ask->is_null(0) ? parse_date_text(ask->text_view(0)) : std::nullopt;
      if (!date) return;  // no date at all: in no day
      index = (sys_days{year{date->year} / month{date->month} / day{date->day}} - first_day).count();
    }
    if (*index < 0 || *index >= days) return;
    tally[static_cast<std::size_t>(*index)].add_block(row.int64(1), row.int64(2) != 0, row.int64(3) != 0,
                                                      optional_text(row, 4), optional_text(row, 5));
  });
  if (!r) return std::unexpected(r.error());
  if (!asked_error.empty()) return std::unexpected(asked_error);
  return tally;
}

// The tally of the local days [first, last] together, with the clients that name its lists.
struct RangeTally {
  FiguresTally figures;
  std::vector<Client> clients;
};

// Nothing when the texts are no dates, `last` is before `first` or the run is over
// MAX_RANGE_DAYS: such a run matches no row.
Result<std::optional<RangeTally>> tally_range(sqlite3* db, const std::string& from, const std::string& to) {
  const auto first = parse_date_text(from);
  const auto last = parse_date_text(to);
  if (!first || !last) return std::nullopt;
  using namespace std::chrono;
  const auto day_of = [](const CivilDate& d) { return sys_days{year{d.year} / month{d.month} / day{d.day}}; };
  const auto span = (day_of(*last) - day_of(*first)).count() + 1;
  if (span < 1 || span > MAX_RANGE_DAYS) return std::nullopt;
  auto days = tally_days(db, *first, int(span));
  if (!days) return std::unexpected(days.error());
  auto clients = read_clients(db);
  if (!clients) return std::unexpected(clients.error());
  RangeTally out{{}, std::move(*clients)};
  for (const FiguresTally& day : *days) out.figures.add(day);
  return out;
}

}  // namespace

Result<DailySummary> Store::get_daily_summary(const std::string& date) {
  return impl_->with_connection([&](sqlite3* db) -> Result<DailySummary> {
    DailySummary s;
    s.date = date;
    auto tally = tally_range(db, date, date);
    if (!tally) return std::unexpected(tally.error());
    if (*tally) (*tally)->figures.fill(s, (*tally)->clients);
    return s;
  });
}

Result<DailySummary> Store::get_daily_totals(const std::string& date) {
  const auto civil = parse_date_text(date);
  return impl_->with_connection([&](sqlite3* db) -> Result<DailySummary> {
    DailySummary s;
    s.date = date;
    if (!civil) return s;
    auto day = tally_days(db, *civil, 1);
    if (!day) return std::unexpected(day.error());
    day->front().fill(s, {});
    s.by_client.clear();
    s.by_category.clear();
    return s;
  });
}

Result<std::vector<DaySummary>> Store::get_month_summary(std::int32_t year, std::uint32_t month) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<DaySummary>> {
    std::vector<DaySummary> days;
    // date() writes years 0000 to 9999 and months 01 to 12; no other month can match.
    if (year < 0 || year > 9999 || month < 1 || month > 12) return days;
    using namespace std::chrono;
    const year_month ym{std::chrono::year{year}, std::chrono::month{month}};
    const int length = int(unsigned(year_month_day_last{ym / last}.day()));
    const CivilDate first{year, month, 1};
    auto tally = tally_days(db, first, length);
    if (!tally) return std::unexpected(tally.error());
    auto clients = read_clients(db);
    if (!clients) return std::unexpected(clients.error());
    for (int i = 0; i < length; ++i) {
      const FiguresTally& day = (*tally)[i];
      if (!day.has_blocks()) continue;
      // The month's lists name their clients without the id.
      auto top = day.client_times(*clients, 3);
      for (ClientTime& c : top) c.client_id.clear();
      days.push_back(DaySummary{date_text(sys_days{ym / 1} + std::chrono::days{i}), day.total_seconds(),
                                day.productive_seconds(), std::move(top)});
    }
    return days;
  });
}

Result<RangeSummary> Store::get_range_summary(const std::string& from, const std::string& to) {
  return impl_->with_connection([&](sqlite3* db) -> Result<RangeSummary> {
    RangeSummary out;
    out.from = from;
    out.to = to;
    auto tally = tally_range(db, from, to);
    if (!tally) return std::unexpected(tally.error());
    if (*tally) (*tally)->figures.fill(out, (*tally)->clients);
    return out;
  });
}

}  // namespace orbanel
