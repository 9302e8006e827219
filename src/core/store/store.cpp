#include "core/store/store.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/log.h"
#include "core/config/agency_config.h"

namespace orbanel {

StoreHandle DB;

namespace {

using sqlite::Statement;

constexpr std::int64_t MAX_BLOCK_SECONDS = 14400;

constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS activities (
  id TEXT PRIMARY KEY,
  timestamp_start TEXT NOT NULL,
  timestamp_end TEXT NOT NULL,
  duration_seconds INTEGER NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT NOT NULL DEFAULT '',
  url TEXT,
  client_id TEXT,
  project_id TEXT,
  category TEXT DEFAULT 'unknown',
  confidence_score REAL DEFAULT 0.0,
  is_idle INTEGER DEFAULT 0,
  is_meeting INTEGER DEFAULT 0,
  synced INTEGER DEFAULT 0,
  manually_corrected INTEGER DEFAULT 0,
  custom_label TEXT,
  created_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS clients (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  keywords TEXT NOT NULL DEFAULT '[]',
  urls TEXT NOT NULL DEFAULT '[]',
  color TEXT NOT NULL DEFAULT '#6366f1',
  project_ids TEXT NOT NULL DEFAULT '[]',
  created_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  client_id TEXT NOT NULL,
  name TEXT NOT NULL,
  keywords TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT DEFAULT (datetime('now')),
  FOREIGN KEY (client_id) REFERENCES clients(id)
);
CREATE INDEX IF NOT EXISTS idx_activities_date ON activities(timestamp_start);
CREATE INDEX IF NOT EXISTS idx_activities_client ON activities(client_id);
)sql";

StoreResult<void> insert_seed_rows(sqlite3* db);

// The monitor asks for the latest-ending row at every block it stores; without this index
// that is a scan of the whole table, which grows by a few hundred rows a day.
constexpr const char* END_INDEX = "CREATE INDEX IF NOT EXISTS idx_activities_end ON activities(timestamp_end)";

StoreResult<void> seed_clients(sqlite3* db) {
  // One commit for the eleven rows: a start then costs one disk sync instead of eleven.
  if (auto r = sqlite::exec(db, "BEGIN"); !r) return r;
  auto seeded = insert_seed_rows(db);
  if (!seeded) {
    (void)sqlite::exec(db, "ROLLBACK");
    return seeded;
  }
  return sqlite::exec(db, "COMMIT");
}

StoreResult<void> insert_seed_rows(sqlite3* db) {
  auto stmt = Statement::prepare(
      db, "INSERT OR IGNORE INTO clients (id, name, keywords, urls, color) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return std::unexpected(stmt.error());
  for (const Client& c : agency_config().seed_clients) {
    stmt->reset();
    stmt->bind(1, c.id).bind(2, c.name).bind(3, string_list_text(c.keywords)).bind(4, string_list_text(c.urls));
    stmt->bind(5, c.color);
    if (auto r = stmt->run(); !r) return r;
  }
  return {};
}

StoreResult<void> repair_oversized_blocks(sqlite3* db) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto select = Statement::prepare(db,
                                     "SELECT id, timestamp_start FROM activities WHERE is_idle = 0 AND "
                                     "duration_seconds > ?1 AND manually_corrected = 0");
    if (!select) return std::unexpected(select.error());
    select->bind(1, MAX_BLOCK_SECONDS);
    for (;;) {
      auto more = select->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      rows.emplace_back(select->text(0), select->text(1));
    }
  }
  if (rows.empty()) return {};
  auto update = Statement::prepare(db,
                                   "UPDATE activities SET duration_seconds = ?1, timestamp_end = ?2, "
                                   "manually_corrected = 1 WHERE id = ?3");
  if (!update) return std::unexpected(update.error());
  for (const auto& [id, start_text] : rows) {
    const auto start = parse_rfc3339(start_text);
    if (!start) continue;
    const Instant end = start->utc + std::chrono::seconds(MAX_BLOCK_SECONDS);
    update->reset();
    update->bind(1, MAX_BLOCK_SECONDS).bind(2, to_rfc3339_with_offset(end, start->offset_seconds)).bind(3, id);
    if (auto r = update->run(); !r) return r;
  }
  log_line("tracker", "repaired " + std::to_string(rows.size()) + " oversized block(s) > 4h");
  return {};
}

template <class T, class Read>
StoreResult<std::vector<T>> collect(Statement& stmt, Read read) {
  std::vector<T> out;
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    out.push_back(read(stmt));
  }
}

StoreResult<void> run_edit(const char* sql, auto... values) {
  return with_db([&](sqlite3* db) -> StoreResult<void> {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    int index = 0;
    (stmt->bind(++index, values), ...);
    return stmt->run();
  });
}

}  // namespace

void store_not_initialized() {
  log_line("", "Database not initialized. Call init_db first.");
  std::abort();
}

StoreResult<void> init_db(const std::string& path) {
  auto conn = sqlite::open(path);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = sqlite::exec(conn->get(), SCHEMA); !r) return r;
  // Fails on every store that already has the column; that is expected and ignored.
  (void)sqlite::exec(conn->get(), "ALTER TABLE activities ADD COLUMN custom_label TEXT");
  if (auto r = sqlite::exec(conn->get(), END_INDEX); !r) return r;
  // One durable commit per write with a single fsync, instead of the rollback journal's several.
  (void)sqlite::exec(conn->get(), "PRAGMA journal_mode=WAL");

  std::lock_guard lock(DB.mutex);
  DB.conn = std::move(*conn);
  if (auto r = seed_clients(DB.conn.get()); !r) return r;
  return repair_oversized_blocks(DB.conn.get());
}

Activity read_activity(const Statement& row) {
  Activity a;
  a.id = row.text(0);
  a.timestamp_start = parse_instant_or_epoch(row.text_view(1));
  a.timestamp_end = parse_instant_or_epoch(row.text_view(2));
  a.duration_seconds = row.int64(3);
  a.app_name = row.text(4);
  a.window_title = row.text(5);
  a.url = row.optional_text(6);
  a.client_id = row.optional_text(7);
  a.project_id = row.optional_text(8);
  a.category = row.optional_text(9);
  a.confidence_score = row.real(10);
  a.is_idle = row.int64(11) != 0;
  a.is_meeting = row.int64(12) != 0;
  a.synced = row.int64(13) != 0;
  a.manually_corrected = row.int64(14) != 0;
  a.custom_label = row.optional_text(15);
  return a;
}

StoreResult<void> insert_activity(const Activity& a) {
  return with_db([&](sqlite3* db) -> StoreResult<void> {
    auto stmt = Statement::prepare(db, std::string("INSERT OR REPLACE INTO activities (") + ACTIVITY_COLUMNS +
                                           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                                           "?14, ?15, ?16)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, a.id).bind(2, to_stored(a.timestamp_start)).bind(3, to_stored(a.timestamp_end));
    stmt->bind(4, a.duration_seconds).bind(5, a.app_name).bind(6, a.window_title).bind(7, a.url);
    stmt->bind(8, a.client_id).bind(9, a.project_id).bind(10, a.category).bind(11, a.confidence_score);
    stmt->bind(12, a.is_idle).bind(13, a.is_meeting).bind(14, a.synced).bind(15, a.manually_corrected);
    stmt->bind(16, a.custom_label);
    return stmt->run();
  });
}

StoreResult<bool> try_extend_last_activity(const std::string& app, const std::string& title, bool is_idle,
                                           bool is_meeting, Instant start, Instant end, std::int64_t duration) {
  return with_db([&](sqlite3* db) -> StoreResult<bool> {
    auto last = Statement::prepare(db,
                                   "SELECT id, app_name, window_title, timestamp_end, is_idle, is_meeting, "
                                   "manually_corrected FROM activities ORDER BY timestamp_end DESC LIMIT 1");
    if (!last) return std::unexpected(last.error());
    auto row = last->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return false;
    if (last->int64(6) != 0 || last->text(1) != app || last->text(2) != title || (last->int64(4) != 0) != is_idle)
      return false;
    const auto stored_end = parse_rfc3339(last->text(3));
    if (!stored_end) return false;
    const auto gap = std::chrono::duration_cast<std::chrono::seconds>(start - stored_end->utc).count();
    if (gap > 2 || gap < -2) return false;
    const std::string id = last->text(0);
    const bool meeting = last->int64(5) != 0 || is_meeting;

    auto update = Statement::prepare(db,
                                     "UPDATE activities SET timestamp_end = ?1, duration_seconds = "
                                     "duration_seconds + ?2, is_meeting = ?3, synced = 0 WHERE id = ?4");
    if (!update) return std::unexpected(update.error());
    update->bind(1, to_stored(end)).bind(2, duration).bind(3, meeting).bind(4, id);
    if (auto r = update->run(); !r) return std::unexpected(r.error());
    return true;
  });
}

StoreResult<void> update_activity_label(const std::string& id, const std::string& label) {
  return run_edit("UPDATE activities SET custom_label = ?1, manually_corrected = 1, synced = 0 WHERE id = ?2", label,
                  id);
}

StoreResult<void> update_activity_times(const std::string& id, const std::string& start, const std::string& end,
                                        std::int64_t duration) {
  return run_edit(
      "UPDATE activities SET timestamp_start = ?1, timestamp_end = ?2, duration_seconds = ?3, "
      "manually_corrected = 1, synced = 0 WHERE id = ?4",
      start, end, duration, id);
}

StoreResult<void> update_activity_client(const std::string& id, const std::string& client_id) {
  return run_edit("UPDATE activities SET client_id = ?1, manually_corrected = 1, synced = 0 WHERE id = ?2",
                  client_id, id);
}

StoreResult<std::vector<Activity>> get_unsynced(std::int64_t limit) {
  return with_db([&](sqlite3* db) -> StoreResult<std::vector<Activity>> {
    auto stmt = Statement::prepare(db, std::string("SELECT ") + ACTIVITY_COLUMNS +
                                           " FROM activities WHERE synced = 0 ORDER BY timestamp_start ASC LIMIT ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, limit);
    return collect<Activity>(*stmt, read_activity);
  });
}

StoreResult<void> mark_synced(const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  constexpr size_t CHUNK = 500;
  return with_db([&](sqlite3* db) -> StoreResult<void> {
    for (size_t first = 0; first < ids.size(); first += CHUNK) {
      const size_t n = std::min(CHUNK, ids.size() - first);
      std::string sql = "UPDATE activities SET synced = 1 WHERE id IN (";
      for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
      sql += ")";
      auto stmt = Statement::prepare(db, sql);
      if (!stmt) return std::unexpected(stmt.error());
      for (size_t i = 0; i < n; ++i) stmt->bind(static_cast<int>(i + 1), ids[first + i]);
      if (auto r = stmt->run(); !r) return r;
    }
    return {};
  });
}

namespace {

// A wall time as text with the separator `sep`. ' ' sorts before 'T', so a lower bound written
// with ' ' comes before every text of that wall time; SQLite's date() reads no 't', so an upper
// bound written with 'T' and a trailing '~' comes after every text of that wall time it can match.
std::string wall_bound(Instant t, char sep, bool upper) {
  std::string s = to_naive(upper ? std::chrono::ceil<std::chrono::seconds>(t) : std::chrono::floor<std::chrono::seconds>(t));
  s[10] = sep;
  return upper ? s + "~" : s;
}

// Bounds from calendar dates alone, for days whose instants the nanosecond clock cannot hold
// (it spans the years 1677 to 2262): a text's written date lies within two days of the local
// date of its instant, so three days on each side keep every match.
StartTextBounds civil_start_bounds(std::chrono::sys_days first_day, int days) {
  using namespace std::chrono;
  // "" sorts before every text and "~" after every text with a four-digit year.
  const auto text = [](sys_days d) {
    const year_month_day ymd{d};
    if (int(ymd.year()) < 0) return std::string();
    if (int(ymd.year()) > 9999) return std::string("~");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return std::string(buf);
  };
  const std::string lower = text(first_day - std::chrono::days{3});
  const std::string upper = text(first_day + std::chrono::days{days + 3});
  // The narrow window is the whole range, and nothing is turned away by comparison.
  return {lower, upper, lower, lower, lower, upper};
}

}  // namespace

StartTextBounds start_text_bounds(CivilDate first, int days) {
  using namespace std::chrono;
  const sys_days first_day = year_month_day{year{first.year}, month{first.month}, day{first.day}};
  const year_month_day last{first_day + std::chrono::days{days}};
  if (first.year < 1700 || int(last.year()) > 2200) return civil_start_bounds(first_day, days);
  const Instant from = local_midnight(first);
  const Instant to = local_midnight(CivilDate{int(last.year()), unsigned(last.month()), unsigned(last.day())});
  // Offsets reach +-23:59; mktime may place a midnight that does not exist an hour off.
  const auto any_offset = hours(26);
  const auto dst_slack = hours(2);
  StartTextBounds b{wall_bound(from - any_offset, ' ', false), wall_bound(to + any_offset, 'T', true),
                    wall_bound(from - any_offset, 'T', false), "", wall_bound(from - dst_slack, 'T', false),
                    wall_bound(to + dst_slack, 'T', true)};
  b.t_first_date = b.t_lower.substr(0, 11);  // "YYYY-MM-DDT"
  return b;
}

std::string start_range_sql(std::string_view column, int n) {
  const std::string c(column);
  auto p = [&](int i) { return std::string("?").append(std::to_string(n + i)); };
  // A row goes on to the exact test when it is inside the narrow window (most rows of a day: two
  // comparisons), or, unless it is a 'T' text of the first date before the wall-time window, when
  // it is not written in UTC with 'T' (one pattern each; LIKE ignores case, and 't' texts never
  // match anyway).
  return c + " >= " + p(0) + " AND " + c + " < " + p(1) + " AND (" + c + " >= " + p(4) + " AND " + c + " < " + p(5) +
         " OR NOT (" + c + " >= " + p(3) + " AND " + c + " < " + p(2) + ") AND NOT (" + c +
         " LIKE '__________T%+00:00' OR " + c + " LIKE '__________T%z'))";
}

void bind_start_range(sqlite::Statement& stmt, const StartTextBounds& b, int n) {
  stmt.bind(n, b.lower).bind(n + 1, b.upper).bind(n + 2, b.t_lower).bind(n + 3, b.t_first_date);
  stmt.bind(n + 4, b.utc_lower).bind(n + 5, b.utc_upper);
}

StoreResult<std::vector<Activity>> get_activities(const std::string& date) {
  const auto civil = parse_date_text(date);
  return with_db([&](sqlite3* db) -> StoreResult<std::vector<Activity>> {
    // date() only ever yields well-formed dates, so any other text matches no row.
    if (!civil) return std::vector<Activity>{};
    auto stmt = Statement::prepare(db, std::string("SELECT ") + ACTIVITY_COLUMNS + " FROM activities WHERE " +
                                           start_range_sql("timestamp_start", 2) +
                                           " AND date(timestamp_start, 'localtime') = ?1 ORDER BY timestamp_start ASC");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, date);
    bind_start_range(*stmt, start_text_bounds(*civil, 1), 2);
    return collect<Activity>(*stmt, read_activity);
  });
}

StoreResult<std::vector<Client>> get_clients() {
  return with_db([&](sqlite3* db) -> StoreResult<std::vector<Client>> {
    auto stmt =
        Statement::prepare(db, "SELECT id, name, keywords, urls, color, project_ids FROM clients ORDER BY name ASC");
    if (!stmt) return std::unexpected(stmt.error());
    return collect<Client>(*stmt, [](const Statement& row) {
      return Client{row.text(0), row.text(1), parse_string_list(row.text(2)), parse_string_list(row.text(3)),
                    row.text(4), parse_string_list(row.text(5))};
    });
  });
}

StoreResult<void> add_client(const std::string& id, const std::string& name, const std::vector<std::string>& keywords,
                             const std::string& color) {
  return run_edit("INSERT OR REPLACE INTO clients (id, name, keywords, color) VALUES (?1, ?2, ?3, ?4)", id, name,
                  string_list_text(keywords), color);
}

namespace {

// Equal in every field the server receives. A NaN confidence equals itself here, or a row
// holding one could never be marked.
bool same_content(Activity stored, Activity sent) {
  stored.synced = sent.synced = false;
  if (std::isnan(stored.confidence_score) && std::isnan(sent.confidence_score)) {
    stored.confidence_score = sent.confidence_score = 0.0;
  }
  return stored == sent;
}

}  // namespace

StoreResult<std::size_t> mark_synced_unchanged(const std::vector<Activity>& sent) {
  if (sent.empty()) return std::size_t{0};
  constexpr size_t CHUNK = 500;
  return with_db([&](sqlite3* db) -> StoreResult<std::size_t> {
    std::size_t marked = 0;
    for (size_t first = 0; first < sent.size(); first += CHUNK) {
      const size_t n = std::min(CHUNK, sent.size() - first);
      std::string placeholders;
      for (size_t i = 0; i < n; ++i) placeholders += i ? ",?" : "?";

      auto select = Statement::prepare(
          db, std::string("SELECT ") + ACTIVITY_COLUMNS + " FROM activities WHERE id IN (" + placeholders + ")");
      if (!select) return std::unexpected(select.error());
      for (size_t i = 0; i < n; ++i) select->bind(static_cast<int>(i + 1), sent[first + i].id);
      auto stored = collect<Activity>(*select, read_activity);
      if (!stored) return std::unexpected(stored.error());

      std::vector<const std::string*> unchanged;
      for (const Activity& row : *stored) {
        for (size_t i = first; i < first + n; ++i) {
          if (sent[i].id == row.id && same_content(row, sent[i])) {
            unchanged.push_back(&row.id);
            break;
          }
        }
      }
      if (unchanged.empty()) continue;

      std::string sql = "UPDATE activities SET synced = 1 WHERE id IN (";
      for (size_t i = 0; i < unchanged.size(); ++i) sql += i ? ",?" : "?";
      sql += ")";
      auto update = Statement::prepare(db, sql);
      if (!update) return std::unexpected(update.error());
      for (size_t i = 0; i < unchanged.size(); ++i) update->bind(static_cast<int>(i + 1), *unchanged[i]);
      if (auto r = update->run(); !r) return std::unexpected(r.error());
      marked += unchanged.size();
    }
    return marked;
  });
}

}  // namespace orbanel
