#include "core/store/store.h"

#include <chrono>
#include <cstdio>

#include "core/base/log.h"
#include "core/config/agency_config.h"
#include "core/store/store_internal.h"

namespace orbanel {

namespace {

using sqlite::Statement;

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
  created_at TEXT DEFAULT (datetime('now')),
  server_refusal TEXT
);
CREATE TABLE IF NOT EXISTS clients (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  keywords TEXT NOT NULL DEFAULT '[]',
  urls TEXT NOT NULL DEFAULT '[]',
  color TEXT NOT NULL DEFAULT '#6366f1',  -- DEFAULT_CLIENT_COLOR
  project_ids TEXT NOT NULL DEFAULT '[]',
  created_at TEXT DEFAULT (datetime('now')),
  origin TEXT NOT NULL DEFAULT 'local',  -- CLIENT_FROM_SEED, CLIENT_FROM_AGENCY or CLIENT_FROM_DEVICE
  archived INTEGER NOT NULL DEFAULT 0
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
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_activities_date ON activities(timestamp_start);
CREATE INDEX IF NOT EXISTS idx_activities_client ON activities(client_id);
)sql";

// The monitor asks for the latest-ending row at every block it stores; without this index
// that is a scan of the whole table, which grows by a few hundred rows a day.
constexpr const char* END_INDEX = "CREATE INDEX IF NOT EXISTS idx_activities_end ON activities(timestamp_end)";

// Everything a summary reads of a row, in start order: a pass over a month's rows then never
// visits the table itself, which halves its cost. Built once, in a second or two, when a store
// from an older build first opens.
constexpr const char* SUMMARY_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_activities_summary ON activities(timestamp_start, duration_seconds, is_idle, "
    "is_meeting, client_id, category)";

std::vector<std::string> seed_client_ids() {
  std::vector<std::string> ids;
  for (const Client& c : agency_config().seed_clients) ids.push_back(c.id);
  return ids;
}

Result<bool> has_column(sqlite3* db, const char* table, const char* column) {
  auto has = Statement::prepare(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  if (!has) return std::unexpected(has.error());
  has->bind(1, table).bind(2, column);
  auto row = has->step();
  if (!row) return std::unexpected(row.error());
  return *row;
}

// A store from before the agency's client list knows neither where a client came from nor
// whether it is archived. Its rows with a built-in id are the built-in ones; the member added
// every other row.
Result<void> migrate_client_origin(sqlite3* db) {
  auto has = has_column(db, "clients", "origin");
  if (!has) return std::unexpected(has.error());
  if (*has) return {};
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  for (const char* sql : {"ALTER TABLE clients ADD COLUMN origin TEXT NOT NULL DEFAULT 'local'",
                          "ALTER TABLE clients ADD COLUMN archived INTEGER NOT NULL DEFAULT 0"}) {
    if (auto r = sqlite::exec(db, sql); !r) return r;
  }
  auto seeds = Statement::prepare(db, "UPDATE clients SET origin = ?1 WHERE id IN (SELECT value FROM json_each(?2))");
  if (!seeds) return std::unexpected(seeds.error());
  seeds->bind(1, CLIENT_FROM_SEED).bind(2, string_list_text(seed_client_ids()));
  if (auto r = seeds->run(); !r) return r;
  return tx->commit();
}

// A store from before the server's refusals were kept: none of its rows was refused as far as
// it knows (they were marked synced with the rest).
Result<void> migrate_server_refusal(sqlite3* db) {
  auto has = has_column(db, "activities", "server_refusal");
  if (!has) return std::unexpected(has.error());
  if (*has) return {};
  return sqlite::exec(db, "ALTER TABLE activities ADD COLUMN server_refusal TEXT");
}

Result<void> seed_clients(sqlite3* db) {
  // One commit for the eleven rows: a start then costs one disk sync instead of eleven.
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  auto stmt = Statement::prepare(
      db, "INSERT OR IGNORE INTO clients (id, name, keywords, urls, color, origin) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) return std::unexpected(stmt.error());
  for (const Client& c : agency_config().seed_clients) {
    stmt->reset();
    stmt->bind(1, c.id).bind(2, c.name).bind(3, string_list_text(c.keywords)).bind(4, string_list_text(c.urls));
    stmt->bind(5, c.color).bind(6, CLIENT_FROM_SEED);
    if (auto r = stmt->run(); !r) return r;
  }
  return tx->commit();
}

Result<void> repair_oversized_blocks(sqlite3* db) {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    auto select = Statement::prepare(db,
                                     "SELECT id, timestamp_start FROM activities WHERE is_idle = 0 AND "
                                     "duration_seconds > ?1 AND manually_corrected = 0");
    if (!select) return std::unexpected(select.error());
    select->bind(1, MAX_BLOCK_SECONDS);
    if (auto r = sqlite::for_each_row(*select,
                                      [&](const Statement& row) { rows.emplace_back(row.text(0), row.text(1)); });
        !r)
      return r;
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

// The rows waiting for upload, oldest first: the sync pass reads its batch and the Settings
// view its count from here instead of walking every row, nearly all of them long synced.
constexpr const char* UNSYNCED_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_activities_unsynced ON activities(timestamp_start) WHERE synced = 0";

constexpr const char* IDLE_MINUTES_KEY = "idle_minutes";

bool valid_idle_minutes(std::int64_t m) { return m >= MIN_IDLE_MINUTES && m <= MAX_IDLE_MINUTES; }

// The stored threshold, or the default when none is stored or the row holds anything else.
Result<int> read_idle_minutes(sqlite3* db) {
  auto stmt = Statement::prepare(
      db, "SELECT value FROM settings WHERE key = ?1 AND value = CAST(CAST(value AS INTEGER) AS TEXT)");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, IDLE_MINUTES_KEY);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return DEFAULT_IDLE_MINUTES;
  const std::int64_t m = stmt->int64(0);
  return valid_idle_minutes(m) ? int(m) : DEFAULT_IDLE_MINUTES;
}

Result<Store> open_on(const std::string& path, std::unique_ptr<Store::Impl> impl, auto make) {
  auto conn = sqlite::open(path);
  if (!conn) return std::unexpected(conn.error());
  sqlite3* db = conn->get();
  if (auto r = sqlite::exec(db, SCHEMA); !r) return std::unexpected(r.error());
  // Fails on every store that already has the column; that is expected and ignored.
  (void)sqlite::exec(db, "ALTER TABLE activities ADD COLUMN custom_label TEXT");
  if (auto r = migrate_client_origin(db); !r) return std::unexpected(r.error());
  if (auto r = migrate_server_refusal(db); !r) return std::unexpected(r.error());
  if (auto r = create_private_rules_table(db); !r) return std::unexpected(r.error());
  if (auto r = sqlite::exec(db, END_INDEX); !r) return std::unexpected(r.error());
  if (auto r = sqlite::exec(db, SUMMARY_INDEX); !r) return std::unexpected(r.error());
  if (auto r = sqlite::exec(db, UNSYNCED_INDEX); !r) return std::unexpected(r.error());
  if (auto r = create_work_day_tables(db); !r) return std::unexpected(r.error());
  // One durable commit per write with a single fsync, instead of the rollback journal's several.
  (void)sqlite::exec(db, "PRAGMA journal_mode=WAL");
  if (auto r = seed_clients(db); !r) return std::unexpected(r.error());
  if (auto r = repair_oversized_blocks(db); !r) return std::unexpected(r.error());
  auto idle = read_idle_minutes(db);
  if (!idle) return std::unexpected(idle.error());
  impl->idle_minutes = *idle;
  impl->conn = std::move(*conn);
  return make(std::move(impl));
}

}  // namespace

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const std::filesystem::path& path) {
  return open_on(path.string(), std::make_unique<Impl>(),
                 [](std::unique_ptr<Impl> impl) { return Store(std::move(impl)); });
}

Result<Store> Store::open_in_memory() {
  return open_on(":memory:", std::make_unique<Impl>(),
                 [](std::unique_ptr<Impl> impl) { return Store(std::move(impl)); });
}

int Store::idle_minutes() const { return impl_->idle_minutes.load(); }

Result<void> Store::set_idle_minutes(int minutes) {
  if (!valid_idle_minutes(minutes)) {
    return std::unexpected("idle minutes must be a whole number from " + std::to_string(MIN_IDLE_MINUTES) + " to " +
                           std::to_string(MAX_IDLE_MINUTES));
  }
  return impl_->with_connection([&](sqlite3* db) -> Result<void> {
    auto stmt = Statement::prepare(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, IDLE_MINUTES_KEY).bind(2, std::to_string(minutes));
    if (auto r = stmt->run(); !r) return r;
    impl_->idle_minutes = minutes;
    return {};
  });
}

Result<void> Store::run_sql(const std::string& sql) {
  return impl_->with_connection([&](sqlite3* db) { return sqlite::exec(db, sql); });
}

}  // namespace orbanel
