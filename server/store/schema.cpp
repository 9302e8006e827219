// The tables, written once: the types each database names its own way are filled in from the
// dialect's words, so that both hold the same columns with the same meaning.
#include <array>
#include <utility>

#include "sql_store.h"

namespace orbanel::server::store {
namespace {

// {int}: a 64-bit integer; {flag}: a boolean (SQLite keeps 0 and 1); {real}: a double;
// {compact}: a table stored in its primary key's order, where the database can.
constexpr const char* TABLES = R"sql(
CREATE TABLE IF NOT EXISTS members (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  token_hash TEXT UNIQUE,
  created_ns {int} NOT NULL,
  last_seen_ns {int},
  latest_start_ns {int},
  latest_id TEXT,
  latest_app TEXT,
  latest_title TEXT
);
CREATE TABLE IF NOT EXISTS activities (
  member_id TEXT NOT NULL,
  id TEXT NOT NULL,
  start_ns {int} NOT NULL,
  end_ns {int} NOT NULL,
  duration_seconds {int} NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT NOT NULL,
  url TEXT,
  client_id TEXT,
  project_id TEXT,
  category TEXT,
  confidence_score {real},
  is_idle {flag} NOT NULL,
  is_meeting {flag} NOT NULL,
  manually_corrected {flag} NOT NULL,
  custom_label TEXT,
  received_ns {int} NOT NULL,
  local_day TEXT NOT NULL,
  PRIMARY KEY (member_id, id)
){compact};
CREATE INDEX IF NOT EXISTS activities_by_member_start ON activities (member_id, start_ns, id);
CREATE TABLE IF NOT EXISTS day_sums (
  member_id TEXT NOT NULL,
  day TEXT NOT NULL,
  has_client {flag} NOT NULL,
  client_id TEXT NOT NULL,
  has_category {flag} NOT NULL,
  category TEXT NOT NULL,
  is_idle {flag} NOT NULL,
  is_meeting {flag} NOT NULL,
  seconds {int} NOT NULL,
  blocks {int} NOT NULL,
  PRIMARY KEY (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting)
){compact};
CREATE INDEX IF NOT EXISTS day_sums_by_day ON day_sums (day);
CREATE TABLE IF NOT EXISTS clients (
  id TEXT PRIMARY KEY,
  position {int} NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  keywords TEXT NOT NULL,
  urls TEXT NOT NULL,
  archived {flag} NOT NULL
);
CREATE TABLE IF NOT EXISTS counters (
  name TEXT PRIMARY KEY,
  value {int} NOT NULL
);
CREATE TABLE IF NOT EXISTS console_links (
  secret_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns {int} NOT NULL,
  used {flag} NOT NULL
);
CREATE TABLE IF NOT EXISTS console_sessions (
  id_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns {int} NOT NULL
);
)sql";

using Words = std::array<std::pair<const char*, const char*>, 4>;
constexpr Words SQLITE_WORDS{
    {{"{int}", "INTEGER"}, {"{flag}", "INTEGER"}, {"{real}", "REAL"}, {"{compact}", " WITHOUT ROWID"}}};
constexpr Words POSTGRES_WORDS{
    {{"{int}", "BIGINT"}, {"{flag}", "BOOLEAN"}, {"{real}", "DOUBLE PRECISION"}, {"{compact}", ""}}};

// Columns added after the first release: a store of an older server gets them when the new one
// opens it.
constexpr const char* ADDED_MEMBER_COLUMNS[] = {"app_version", "os_version"};

// Whether the members table has a column of that name.
constexpr const char* SQLITE_HAS_MEMBER_COLUMN = "SELECT 1 FROM pragma_table_info('members') WHERE name = ?1";
constexpr const char* POSTGRES_HAS_MEMBER_COLUMN =
    "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = 'members' "
    "AND column_name = ?1";

std::string tables_of(Dialect dialect) {
  std::string sql = TABLES;
  for (const auto& [word, type] : dialect == Dialect::sqlite ? SQLITE_WORDS : POSTGRES_WORDS) {
    for (auto at = sql.find(word); at != std::string::npos; at = sql.find(word, at)) {
      sql.replace(at, std::string_view(word).size(), type);
    }
  }
  return sql;
}

}  // namespace

Result<void> prepare_schema(Driver& driver) {
  const Dialect dialect = driver.dialect();
  return driver.write([&](Db& db) -> Result<void> {
    // Two servers or tools opening a new store at once must not both create the tables nor both
    // seed the list. SQLite's immediate transaction already keeps them apart; PostgreSQL's
    // CREATE ... IF NOT EXISTS does not, so the set-up takes a lock of its own.
    if (dialect == Dialect::postgres) {
      if (auto r = db.exec("SELECT pg_advisory_xact_lock(7402158)"); !r) return r;
    }
    if (auto r = db.script(tables_of(dialect).c_str()); !r) return r;
    for (const char* column : ADDED_MEMBER_COLUMNS) {
      auto has = db.one(dialect == Dialect::sqlite ? SQLITE_HAS_MEMBER_COLUMN : POSTGRES_HAS_MEMBER_COLUMN, {column},
                        [](const Row&) { return true; });
      if (!has) return std::unexpected(has.error());
      if (*has) continue;
      if (auto r = db.exec(std::string("ALTER TABLE members ADD COLUMN ") + column + " TEXT"); !r) return r;
    }
    return seed_client_list_once(db);
  });
}

}  // namespace orbanel::server::store
