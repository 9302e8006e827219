// The working-day record's own tables: the member's corrections, the months the agency closed,
// the member's confirmations, and the times of every block (`day_blocks`, kept by triggers as
// activities are written and edited, never when one is removed: erasing an activity's content
// must not erase the working day it was part of). The day itself is made from those times each
// time it is asked for, by the rule every side shares.
#include <chrono>

#include "core/store/day_range.h"
#include "core/store/store_internal.h"

namespace orbanel {

namespace {

using sqlite::Statement;

// A correction is evidence: once written, only its upload mark may change, and it is never
// removed. The triggers hold that against any statement, not only this file's.
constexpr const char* WORK_DAY_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS day_corrections (
  id TEXT PRIMARY KEY,
  date TEXT NOT NULL,
  author TEXT NOT NULL,
  made_at TEXT NOT NULL,
  field TEXT NOT NULL,
  before_from TEXT,
  before_to TEXT,
  after_from TEXT,
  after_to TEXT,
  reason TEXT NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_day_corrections_date ON day_corrections(date, made_at);
CREATE TRIGGER IF NOT EXISTS day_corrections_never_change
BEFORE UPDATE OF id, date, author, made_at, field, before_from, before_to, after_from, after_to, reason
ON day_corrections BEGIN SELECT RAISE(ABORT, 'a correction is never changed'); END;
CREATE TRIGGER IF NOT EXISTS day_corrections_never_removed
BEFORE DELETE ON day_corrections BEGIN SELECT RAISE(ABORT, 'a correction is never removed'); END;
CREATE TABLE IF NOT EXISTS closed_months (
  month TEXT PRIMARY KEY,
  closed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS day_blocks (
  id TEXT PRIMARY KEY,
  timestamp_start TEXT NOT NULL,
  timestamp_end TEXT NOT NULL,
  is_idle INTEGER NOT NULL,
  rest INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_day_blocks_start ON day_blocks(timestamp_start);
CREATE TRIGGER IF NOT EXISTS day_blocks_follow_insert AFTER INSERT ON activities BEGIN
  INSERT OR REPLACE INTO day_blocks VALUES
    (NEW.id, NEW.timestamp_start, NEW.timestamp_end, NEW.is_idle, NEW.custom_label IS NOT NULL);
END;
CREATE TRIGGER IF NOT EXISTS day_blocks_follow_update
AFTER UPDATE OF id, timestamp_start, timestamp_end, is_idle, custom_label ON activities BEGIN
  INSERT OR REPLACE INTO day_blocks VALUES
    (NEW.id, NEW.timestamp_start, NEW.timestamp_end, NEW.is_idle, NEW.custom_label IS NOT NULL);
END;
CREATE TABLE IF NOT EXISTS month_confirmations (
  month TEXT PRIMARY KEY,
  confirmed_at TEXT NOT NULL,
  synced INTEGER NOT NULL DEFAULT 0
);
)sql";

constexpr const char* CORRECTION_COLUMNS =
    "id, date, author, made_at, field, before_from, before_to, after_from, after_to, reason";

std::optional<TimeSpan> read_span(const Statement& row, int col) {
  if (row.is_null(col)) return std::nullopt;
  return TimeSpan{parse_instant_or_epoch(row.text_view(col)), parse_instant_or_epoch(row.text_view(col + 1))};
}

Result<std::vector<DayCorrection>> read_corrections(Statement& stmt) {
  std::vector<DayCorrection> out;
  auto r = sqlite::for_each_row(stmt, [&](const Statement& row) {
    DayCorrection c;
    c.id = row.text(0);
    c.date = row.text(1);
    c.author = row.text(2);
    c.made_at = parse_instant_or_epoch(row.text_view(3));
    c.field = correction_field_from_key(row.text_view(4)).value_or(CorrectionField::start);
    c.before = read_span(row, 5);
    c.after = read_span(row, 7);
    c.reason = row.text(9);
    out.push_back(std::move(c));
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

void bind_span(Statement& stmt, int index, const std::optional<TimeSpan>& span) {
  if (!span) {
    stmt.bind_null(index).bind_null(index + 1);
    return;
  }
  stmt.bind(index, to_stored(span->from)).bind(index + 1, to_stored(span->to));
}

Result<std::vector<ClosedMonth>> read_closed(sqlite3* db) {
  auto stmt = Statement::prepare(db, "SELECT month, closed_at FROM closed_months ORDER BY month");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ClosedMonth> out;
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    out.push_back({row.text(0), parse_instant_or_epoch(row.text_view(1))});
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<std::vector<MonthConfirmation>> read_confirmations(sqlite3* db, const char* where) {
  auto stmt = Statement::prepare(
      db, std::string("SELECT month, confirmed_at FROM month_confirmations ") + where + " ORDER BY month");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<MonthConfirmation> out;
  auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
    out.push_back({row.text(0), parse_instant_or_epoch(row.text_view(1))});
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Sets the synced mark of the rows of `table` whose `key` is listed, in one statement.
Result<void> mark_listed(Store::Impl& impl, const char* table, const char* key, const std::vector<std::string>& keys) {
  if (keys.empty()) return {};
  const std::string sql = std::string("UPDATE ") + table + " SET synced = 1 WHERE " + key +
                          " IN (SELECT value FROM json_each(?1))";
  return run_edit(impl, sql.c_str(), string_list_text(keys));
}

}  // namespace

Result<void> create_work_day_tables(sqlite3* db) {
  bool fresh = false;
  {
    auto has = Statement::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'day_blocks'");
    if (!has) return std::unexpected(has.error());
    auto row = has->step();
    if (!row) return std::unexpected(row.error());
    fresh = !*row;
  }
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = sqlite::exec(db, WORK_DAY_SCHEMA); !r) return r;
  // A store from before the record: its blocks' times are taken over once.
  if (fresh) {
    if (auto r = sqlite::exec(db,
                              "INSERT OR IGNORE INTO day_blocks SELECT id, timestamp_start, timestamp_end, is_idle, "
                              "custom_label IS NOT NULL FROM activities");
        !r)
      return r;
  }
  return tx->commit();
}

Result<void> Store::add_day_correction(const DayCorrection& c) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    auto closed = read_closed(db);
    if (!closed) return std::unexpected(closed.error());
    if (auto r = refuse_if_closed(c.date, *closed); !r) return r;
    auto stmt = Statement::prepare(db, std::string("INSERT INTO day_corrections (") + CORRECTION_COLUMNS +
                                           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, c.id).bind(2, c.date).bind(3, c.author).bind(4, to_stored(c.made_at));
    stmt->bind(5, correction_field_key(c.field));
    bind_span(*stmt, 6, c.before);
    bind_span(*stmt, 8, c.after);
    stmt->bind(10, c.reason);
    if (auto r = stmt->run(); !r) return r;
    return tx->commit();
  });
}

Result<std::vector<DayCorrection>> Store::get_day_corrections(const std::string& from, const std::string& to) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<DayCorrection>> {
    auto stmt = Statement::prepare(db, std::string("SELECT ") + CORRECTION_COLUMNS +
                                           " FROM day_corrections WHERE date BETWEEN ?1 AND ?2 ORDER BY made_at, id");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, from).bind(2, to);
    return read_corrections(*stmt);
  });
}

Result<WorkDay> Store::get_work_day(const std::string& date) {
  const auto civil = parse_date_text(date);
  auto blocks = impl_->with_connection([&](sqlite3* db) -> Result<std::vector<DayBlock>> {
    std::vector<DayBlock> out;
    if (!civil) return out;
    auto stmt = Statement::prepare(db, "SELECT timestamp_start, timestamp_end, is_idle, rest FROM day_blocks WHERE " +
                                           start_range_sql("timestamp_start", 2) +
                                           " AND date(timestamp_start, 'localtime') = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, date);
    bind_start_range(*stmt, start_text_bounds(*civil, 1), 2);
    auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
      const DayBlockKind kind = row.int64(2) == 0   ? DayBlockKind::work
                                : row.int64(3) != 0 ? DayBlockKind::rest
                                                    : DayBlockKind::idle;
      out.push_back({parse_instant_or_epoch(row.text_view(0)), parse_instant_or_epoch(row.text_view(1)), kind});
    });
    if (!r) return std::unexpected(r.error());
    return out;
  });
  if (!blocks) return std::unexpected(blocks.error());
  auto corrections = get_day_corrections(date, date);
  if (!corrections) return std::unexpected(corrections.error());
  auto closed = closed_months();
  if (!closed) return std::unexpected(closed.error());
  return compute_work_day(date, *blocks, std::int64_t{idle_minutes()} * 60, *corrections, *closed);
}

Result<void> Store::answer_idle_block(Instant end, IdleAnswer answer, const std::optional<std::string>& client_id) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    std::string id;
    Instant start{};
    {
      auto find = Statement::prepare(db,
                                     "SELECT id, timestamp_start FROM activities WHERE is_idle = 1 AND "
                                     "timestamp_end = ?1 ORDER BY timestamp_start DESC LIMIT 1");
      if (!find) return std::unexpected(find.error());
      find->bind(1, to_stored(end));
      auto row = find->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::unexpected("Ese rato ya no está en el registro");
      id = find->text(0);
      start = parse_instant_or_epoch(find->text_view(1));
    }
    if (answer == IdleAnswer::rest) {
      auto rest = Statement::prepare(
          db, "UPDATE activities SET custom_label = ?1, manually_corrected = 1, synced = 0 WHERE id = ?2");
      if (!rest) return std::unexpected(rest.error());
      rest->bind(1, REST_LABEL).bind(2, id);
      if (auto r = rest->run(); !r) return r;
      return tx->commit();
    }
    // The window time the monitor stored before the idle threshold was reached overlaps the idle
    // block's first minutes; the worked block starts after it.
    {
      auto before = Statement::prepare(db,
                                       "SELECT timestamp_end FROM activities WHERE is_idle = 0 AND "
                                       "timestamp_end > ?1 AND timestamp_end <= ?2");
      if (!before) return std::unexpected(before.error());
      before->bind(1, to_stored(start)).bind(2, to_stored(end));
      auto r = sqlite::for_each_row(
          *before, [&](const Statement& row) { start = std::max(start, parse_instant_or_epoch(row.text_view(0))); });
      if (!r) return r;
    }
    const bool meeting = answer == IdleAnswer::meeting;
    auto work = Statement::prepare(db,
                                   "UPDATE activities SET is_idle = 0, is_meeting = ?1, app_name = ?2, "
                                   "window_title = '', category = ?3, client_id = ?4, confidence_score = 1.0, "
                                   "timestamp_start = ?5, duration_seconds = ?6, manually_corrected = 1, synced = 0 "
                                   "WHERE id = ?7");
    if (!work) return std::unexpected(work.error());
    work->bind(1, meeting).bind(2, meeting ? "Reunión" : "Trabajo sin ordenador");
    work->bind(3, meeting ? "meeting" : "offline_work").bind(4, meeting ? std::nullopt : client_id);
    work->bind(5, to_stored(start)).bind(6, std::chrono::floor<std::chrono::seconds>(end - start).count());
    work->bind(7, id);
    if (auto r = work->run(); !r) return r;
    return tx->commit();
  });
}

Result<std::vector<DayCorrection>> Store::get_unsynced_corrections(std::int64_t limit) {
  return impl_->with_connection([&](sqlite3* db) -> Result<std::vector<DayCorrection>> {
    auto stmt = Statement::prepare(db, std::string("SELECT ") + CORRECTION_COLUMNS +
                                           " FROM day_corrections WHERE synced = 0 ORDER BY made_at, id LIMIT ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, limit);
    return read_corrections(*stmt);
  });
}

Result<void> Store::mark_corrections_synced(const std::vector<std::string>& ids) {
  return mark_listed(*impl_, "day_corrections", "id", ids);
}

Result<std::vector<ClosedMonth>> Store::closed_months() {
  return impl_->with_connection([](sqlite3* db) { return read_closed(db); });
}

Result<void> Store::set_closed_months(const std::vector<ClosedMonth>& months) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = sqlite::exec(db, "DELETE FROM closed_months"); !r) return r;
    auto stmt = Statement::prepare(db, "INSERT OR REPLACE INTO closed_months (month, closed_at) VALUES (?1, ?2)");
    if (!stmt) return std::unexpected(stmt.error());
    for (const ClosedMonth& m : months) {
      stmt->reset();
      stmt->bind(1, m.month).bind(2, to_stored(m.closed_at));
      if (auto r = stmt->run(); !r) return r;
    }
    return tx->commit();
  });
}

Result<void> Store::confirm_month(const std::string& month, Instant at) {
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto closed = read_closed(db);
    if (!closed) return std::unexpected(closed.error());
    if (refuse_if_closed(month, *closed)) return std::unexpected(MONTH_OPEN_MESSAGE);
    auto stmt = Statement::prepare(db,
                                   "INSERT OR IGNORE INTO month_confirmations (month, confirmed_at) VALUES (?1, ?2)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, month).bind(2, to_stored(at));
    return stmt->run();
  });
}

Result<std::vector<MonthConfirmation>> Store::month_confirmations() {
  return impl_->with_connection([](sqlite3* db) { return read_confirmations(db, ""); });
}

Result<std::vector<MonthConfirmation>> Store::get_unsynced_confirmations() {
  return impl_->with_connection([](sqlite3* db) { return read_confirmations(db, "WHERE synced = 0"); });
}

Result<void> Store::mark_confirmations_synced(const std::vector<std::string>& months) {
  return mark_listed(*impl_, "month_confirmations", "month", months);
}

}  // namespace orbanel
