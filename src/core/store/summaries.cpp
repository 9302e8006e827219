// Daily and monthly totals of the activities table. Every query pairs the exact local-date test
// with a range on the stored start text, so SQLite walks the start index over the asked days
// instead of computing date() for every row of the table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// One local day's share of a pass over a run of days.
struct DayTally {
  bool seen = false;  // some block starts on it, idle or not
  DailySummary totals;  // the four totals only
  // Time of the blocks that the day's lists count (is_idle = 0), per client id and per
  // category; a NULL category is a group of its own, apart from the text 'unknown'.
  std::vector<std::pair<std::string, std::int64_t>> clients;
  std::vector<std::pair<std::optional<std::string>, std::int64_t>> categories;
};

// A day has a handful of clients and categories: a short list searched in place beats a map.
template <class Key, class Probe>
void add_seconds(std::vector<std::pair<Key, std::int64_t>>& list, const Probe& key, std::int64_t seconds) {
  for (auto& entry : list) {
    if (entry.first == key) {
      entry.second += seconds;
      return;
    }
  }
  list.emplace_back(Key(key), seconds);
}

// Largest first; equal times in the order of their keys, so that a result never depends on the
// order rows were read in.
template <class Key>
void largest_first(std::vector<std::pair<Key, std::int64_t>>& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
}

// Name and colour of every client row by id; a summary looks each of its clients up here.
using ClientNames = std::unordered_map<std::string, std::pair<std::string, std::string>>;

Result<ClientNames> client_names(sqlite3* db) {
  ClientNames names;
  auto stmt = Statement::prepare(db, "SELECT id, name, color FROM clients");
  if (!stmt) return std::unexpected(stmt.error());
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    names[row.text(0)] = {row.is_null(1) ? "" : row.text(1), row.is_null(2) ? DEFAULT_CLIENT_COLOR : row.text(2)};
  });
  if (!r) return std::unexpected(r.error());
  return names;
}

// A client's time as the lists show it: a missing client row gives an empty name and the
// default colour. The month's lists leave the id out.
ClientTime client_time(const ClientNames& names, const std::string& id, std::int64_t seconds, bool with_id) {
  ClientTime c{with_id ? id : "", "", seconds, DEFAULT_CLIENT_COLOR};
  if (const auto it = names.find(id); it != names.end()) {
    c.client_name = it->second.first;
    c.color = it->second.second;
  }
  return c;
}

// One pass over the rows of the local days [first, first + days): the start range picks them
// out through the index, and each row goes to the day its start falls on. The finder tells that
// day for the store's own form; SQLite's date() is asked only for the rows it leaves open, so
// the result is the exact date(timestamp_start, 'localtime') test at a fraction of its cost.
Result<std::vector<DayTally>> tally_days(sqlite3* db, CivilDate first, int days) {
  std::vector<DayTally> tally(static_cast<std::size_t>(days));
  auto rows = Statement::prepare(
      db, std::string("SELECT a.timestamp_start, MIN(MAX(a.duration_seconds, 0), " COUNTED_MAX "), a.is_idle, "
                      "a.is_meeting, a.is_idle = 0, a.client_id, a.category FROM activities a WHERE ") +
              start_range_sql("a.timestamp_start", 1));
  if (!rows) return std::unexpected(rows.error());
  auto ask = Statement::prepare(db, "SELECT date(?1, 'localtime')");
  if (!ask) return std::unexpected(ask.error());
  bind_start_range(*rows, start_text_bounds(first, days), 1);
  const LocalDayFinder finder(first, days);
  using namespace std::chrono;
  const sys_days first_day{year{first.year} / month{first.month} / day{first.day}};
  std::string asked_error;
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
    DayTally& day = tally[static_cast<std::size_t>(*index)];
    day.seen = true;
    const std::int64_t seconds = row.int64(1);
    count_block(day.totals, seconds, row.int64(2) != 0, row.int64(3) != 0);
    if (row.is_null(4) || row.int64(4) == 0) return;
    if (!row.is_null(5)) add_seconds(day.clients, row.text_view(5), seconds);
    add_seconds(day.categories, row.is_null(6) ? std::optional<std::string_view>() : row.text_view(6), seconds);
  });
  if (!r) return std::unexpected(r.error());
  if (!asked_error.empty()) return std::unexpected(asked_error);
  return tally;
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
    // date() writes years 0000 to 9999 and months 01 to 12; no other month can match.
    if (year < 0 || year > 9999 || month < 1 || month > 12) return days;
    using namespace std::chrono;
    const year_month ym{std::chrono::year{year}, std::chrono::month{month}};
    const int length = int(unsigned(year_month_day_last{ym / last}.day()));
    const CivilDate first{year, month, 1};
    auto tally = tally_days(db, first, length);
    if (!tally) return std::unexpected(tally.error());
    auto clients = client_names(db);
    if (!clients) return std::unexpected(clients.error());
    for (int i = 0; i < length; ++i) {
      DayTally& day = (*tally)[i];
      if (!day.seen) continue;
      DaySummary out{date_text(sys_days{ym / 1} + std::chrono::days{i}), day.totals.total_seconds,
                     day.totals.productive_seconds, {}};
      largest_first(day.clients);
      for (std::size_t c = 0; c < day.clients.size() && c < 3; ++c)
        out.top_clients.push_back(client_time(*clients, day.clients[c].first, day.clients[c].second, false));
      days.push_back(std::move(out));
    }
    return days;
  });
}

Result<RangeSummary> Store::get_range_summary(const std::string& from, const std::string& to) {
  const auto first = parse_date_text(from);
  const auto last = parse_date_text(to);
  return impl_->with_connection([&](sqlite3* db) -> Result<RangeSummary> {
    RangeSummary out;
    out.from = from;
    out.to = to;
    if (!first || !last) return out;
    using namespace std::chrono;
    const auto day_of = [](const CivilDate& d) { return sys_days{year{d.year} / month{d.month} / day{d.day}}; };
    const auto span = (day_of(*last) - day_of(*first)).count() + 1;
    if (span < 1 || span > MAX_RANGE_DAYS) return out;
    auto tally = tally_days(db, *first, int(span));
    if (!tally) return std::unexpected(tally.error());
    auto clients = client_names(db);
    if (!clients) return std::unexpected(clients.error());
    std::vector<std::pair<std::string, std::int64_t>> by_client;
    std::vector<std::pair<std::optional<std::string>, std::int64_t>> by_category;
    for (const DayTally& day : *tally) {
      out.total_seconds += day.totals.total_seconds;
      out.productive_seconds += day.totals.productive_seconds;
      out.meeting_seconds += day.totals.meeting_seconds;
      out.idle_seconds += day.totals.idle_seconds;
      for (const auto& [id, seconds] : day.clients) add_seconds(by_client, id, seconds);
      for (const auto& [category, seconds] : day.categories) add_seconds(by_category, category, seconds);
    }
    largest_first(by_client);
    largest_first(by_category);
    for (const auto& [id, seconds] : by_client) out.by_client.push_back(client_time(*clients, id, seconds, true));
    for (const auto& [category, seconds] : by_category)
      out.by_category.push_back(CategoryTime{category.value_or(UNKNOWN_CATEGORY), seconds});
    return out;
  });
}

}  // namespace orbanel
