// The default store: one SQLite file in the data directory. The server's requests share one
// connection behind a mutex; the command-line tools open the same file from another process,
// which WAL mode and a busy timeout make safe.
#include <sqlite3.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <functional>
#include <mutex>

#include "core/base/clock.h"
#include "core/store/sqlite.h"
#include "day_sums.h"
#include "server_store.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

using sqlite::Statement;

// Every statement is IF NOT EXISTS, so running this on an existing file changes nothing; columns
// added later come from add_member_columns instead. A NULL token_hash marks a revoked member, and
// UNIQUE lets many members be NULL at once. day_sums keeps "no client" and "no category" as a zero
// has_ flag with "" text, because the key columns must be NOT NULL for ON CONFLICT to find the
// existing row.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS members (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  token_hash TEXT UNIQUE,
  created_ns INTEGER NOT NULL,
  last_seen_ns INTEGER,
  latest_start_ns INTEGER,
  latest_id TEXT,
  latest_app TEXT,
  latest_title TEXT
);
CREATE TABLE IF NOT EXISTS activities (
  member_id TEXT NOT NULL,
  id TEXT NOT NULL,
  start_ns INTEGER NOT NULL,
  end_ns INTEGER NOT NULL,
  duration_seconds INTEGER NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT NOT NULL,
  url TEXT,
  client_id TEXT,
  project_id TEXT,
  category TEXT,
  confidence_score REAL,
  is_idle INTEGER NOT NULL,
  is_meeting INTEGER NOT NULL,
  manually_corrected INTEGER NOT NULL,
  custom_label TEXT,
  received_ns INTEGER NOT NULL,
  local_day TEXT NOT NULL,
  PRIMARY KEY (member_id, id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS activities_by_member_start ON activities (member_id, start_ns);
CREATE TABLE IF NOT EXISTS day_sums (
  member_id TEXT NOT NULL,
  day TEXT NOT NULL,
  has_client INTEGER NOT NULL,
  client_id TEXT NOT NULL,
  has_category INTEGER NOT NULL,
  category TEXT NOT NULL,
  is_idle INTEGER NOT NULL,
  is_meeting INTEGER NOT NULL,
  seconds INTEGER NOT NULL,
  blocks INTEGER NOT NULL,
  PRIMARY KEY (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS day_sums_by_day ON day_sums (day);
CREATE TABLE IF NOT EXISTS clients (
  id TEXT PRIMARY KEY,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  keywords TEXT NOT NULL,
  urls TEXT NOT NULL,
  archived INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS console_links (
  secret_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns INTEGER NOT NULL,
  used INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS console_sessions (
  id_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns INTEGER NOT NULL
);
)sql";

// Columns added after the first release: a data directory of an older server gets them when
// the new one opens it.
constexpr const char* ADDED_MEMBER_COLUMNS[] = {"app_version", "os_version"};

// The order is read_sum's: indexes 0 to 8, with the day last.
constexpr const char* SUM_COLUMNS =
    "member_id, has_client, client_id, has_category, category, is_idle, is_meeting, seconds, day";
// The order is read_client's; keywords and urls are list texts.
constexpr const char* CLIENT_COLUMNS = "id, name, color, keywords, urls, archived";

// Index 4 is the revoked flag, true when the token hash has been cleared; the hash itself is never
// selected here.
constexpr const char* MEMBER_COLUMNS = "id, name, role, last_seen_ns, token_hash IS NULL, app_version, os_version";
constexpr int MEMBER_COLUMN_COUNT = 7;  // a column selected after them is at this index

// Nanoseconds since the epoch, as the INTEGER columns hold them; instant is its inverse.
std::int64_t ns(Instant t) { return t.time_since_epoch().count(); }
Instant instant(std::int64_t ns) { return Instant{Nanos{ns}}; }

Member read_member(const Statement& row) {
  Member m{row.text(0),       row.text(1),          row.text(2),         std::nullopt,
           row.int64(4) != 0, row.optional_text(5), row.optional_text(6)};
  // A NULL last_seen_ns means the device has never reported.
  if (!row.is_null(3)) m.last_seen = instant(row.int64(3));
  return m;
}

// parse_string_list undoes the string_list_text used on every write.
AgencyClient read_client(const Statement& row) {
  return AgencyClient{
      row.text(0),      row.text(1), row.text(2), parse_string_list(row.text(3)), parse_string_list(row.text(4)),
      row.int64(5) != 0};
}

BlockSum read_sum(const Statement& row) {
  // A zero has_ flag gives none whatever the text column holds, so a client id of "" with the flag
  // set stays distinct from no client.
  return BlockSum{row.text(0),
                  row.int64(1) != 0 ? std::optional(row.text(2)) : std::nullopt,
                  row.int64(3) != 0 ? std::optional(row.text(4)) : std::nullopt,
                  row.int64(5) != 0,
                  row.int64(6) != 0,
                  row.int64(7),
                  row.text(8)};
}

// Prepares, lets `bind` fill the parameters, and runs the statement once.
Result<void> run(sqlite3* db, const char* sql, const std::function<void(Statement&)>& bind) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  bind(*stmt);
  return stmt->run();
}

// The list's version goes up by one; the client texts are written as given.
Result<void> raise_client_version(sqlite3* db) {
  // The first call creates the counter at 1; each later call adds one.
  return run(db,
             "INSERT INTO counters (name, value) VALUES ('clients', 1) "
             "ON CONFLICT (name) DO UPDATE SET value = value + 1",
             [](Statement&) {});
}

// `where` is pasted into the SQL and must use ?1 for `key`; only the first row is read.
Result<std::optional<AgencyClient>> client_by(sqlite3* db, const char* where, const std::string& key) {
  auto stmt = Statement::prepare(db, std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients WHERE " + where);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<AgencyClient>{};
  return std::optional<AgencyClient>{read_client(*stmt)};
}

Result<void> refuse_taken_name(sqlite3* db, const AgencyClient& client) {
  auto same = client_by(db, "name = ?1", client.name);
  if (!same) return std::unexpected(same.error());
  // The client's own row does not count, so keeping a name while editing other fields passes.
  if (*same && (*same)->id != client.id) {
    return std::unexpected(client_name_taken(client.name));
  }
  return {};
}

// A store without a version has never had a list: it starts with the seed list.
Result<void> seed_clients(sqlite3* db) {
  // The counter row is the marker: once the list has a version, seeding never runs again, even if
  // every client is later archived.
  auto stmt = Statement::prepare(db, "SELECT 1 FROM counters WHERE name = 'clients'");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (*row) return {};
  // Positions follow the seed order from 0; `position++` runs once per client inside its bind.
  int position = 0;
  for (const AgencyClient& c : seed_client_list()) {
    auto r = run(db,
                 "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0) ON CONFLICT (id) DO NOTHING",
                 [&](Statement& st) {
                   st.bind(1, c.id).bind(2, position++).bind(3, c.name).bind(4, c.color);
                   st.bind(5, string_list_text(c.keywords)).bind(6, string_list_text(c.urls));
                 });
    if (!r) return r;
  }
  return raise_client_version(db);
}

Result<void> add_member_columns(sqlite3* db) {
  for (const char* column : ADDED_MEMBER_COLUMNS) {
    auto stmt = Statement::prepare(db, "SELECT 1 FROM pragma_table_info('members') WHERE name = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, column);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) continue;
    // Added as nullable TEXT, so rows written by an older server read back as none.
    if (auto r = sqlite::exec(db, std::string("ALTER TABLE members ADD COLUMN ") + column + " TEXT"); !r) return r;
  }
  return {};
}

// Connections that only read, each lent to one request at a time: in WAL mode they read the
// last committed state while the writer works, so a team summary never waits for an upload.
class Readers {
 public:
  // idle_ holds pointers into conns_, which is never changed afterwards, so they stay valid for
  // the object's life.
  explicit Readers(std::vector<sqlite::Connection> conns) : conns_(std::move(conns)) {
    for (auto& c : conns_) idle_.push_back(c.get());
  }
  template <class F>
  auto with(F&& body) -> decltype(body(std::declval<sqlite3*>())) {
    sqlite3* db;
    {
      std::unique_lock lock(mutex_);
      // Waits with no timeout while every connection is lent out.
      available_.wait(lock, [&] { return !idle_.empty(); });
      db = idle_.back();
      idle_.pop_back();
    }
    // The guard returns the connection even when `body` throws, and wakes one waiting request.
    struct Return {
      Readers& r;
      sqlite3* db;
      ~Return() {
        {
          std::lock_guard lock(r.mutex_);
          r.idle_.push_back(db);
        }
        r.available_.notify_one();
      }
    } give_back{*this, db};
    // The guard's destructor runs after the result is built, so no other request gets this
    // connection while `body` still uses it.
    return body(db);
  }

 private:
  std::vector<sqlite::Connection> conns_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<sqlite3*> idle_;
};

// Writes go through the one connection behind mutex_, each in an immediate transaction; reads
// borrow a connection from readers_ and never take mutex_.
class SqliteStore final : public ServerStore {
 public:
  SqliteStore(sqlite::Connection conn, std::vector<sqlite::Connection> readers)
      : conn_(std::move(conn)), readers_(std::move(readers)) {}

  // Name lookup and insert share one transaction, so two requests adding the same name cannot both
  // succeed.
  Result<Member> add_member(const std::string& name, const std::string& role, const std::string& token_hash) override {
    return write([&](sqlite3* db) -> Result<Member> {
      auto found = Statement::prepare(db, std::string("SELECT ") + MEMBER_COLUMNS + " FROM members WHERE name = ?1");
      if (!found) return std::unexpected(found.error());
      found->bind(1, name);
      auto row = found->step();
      if (!row) return std::unexpected(row.error());
      if (*row) {
        Member m = read_member(*found);
        if (!m.revoked) return std::unexpected(member_name_taken(name));
        // The revoked member keeps id, name and last_seen, and with the id its activities and
        // sums.
        auto update = Statement::prepare(db, "UPDATE members SET role = ?1, token_hash = ?2 WHERE id = ?3");
        if (!update) return std::unexpected(update.error());
        update->bind(1, role).bind(2, token_hash).bind(3, m.id);
        if (auto r = update->run(); !r) return std::unexpected(r.error());
        m.role = role;
        m.revoked = false;
        return m;
      }
      // created_ns comes from app_clock, not from the caller; a token hash already held by another
      // member makes the insert fail on the UNIQUE column.
      Member m{new_member_id(), name, role, std::nullopt, false, std::nullopt, std::nullopt};
      auto insert = Statement::prepare(
          db, "INSERT INTO members (id, name, role, token_hash, created_ns) VALUES (?1, ?2, ?3, ?4, ?5)");
      if (!insert) return std::unexpected(insert.error());
      insert->bind(1, m.id).bind(2, name).bind(3, role).bind(4, token_hash).bind(5, ns(app_clock().now()));
      if (auto r = insert->run(); !r) return std::unexpected(r.error());
      return m;
    });
  }

  Result<bool> revoke_member(const std::string& name) override {
    return write([&](sqlite3* db) -> Result<bool> {
      auto stmt = Statement::prepare(db,
                                     "UPDATE members SET token_hash = NULL WHERE name = ?1 AND token_hash IS NOT NULL");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, name);
      if (auto r = stmt->run(); !r) return std::unexpected(r.error());
      // sqlite3_changes counts the UPDATE just run: false for an unknown name and for an already
      // revoked member.
      return sqlite3_changes(db) > 0;
    });
  }

  Result<std::vector<Member>> members() override {
    return read([&](sqlite3* db) -> Result<std::vector<Member>> {
      auto stmt = Statement::prepare(db, std::string("SELECT ") + MEMBER_COLUMNS + " FROM members ORDER BY name");
      if (!stmt) return std::unexpected(stmt.error());
      std::vector<Member> out;
      if (auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) { out.push_back(read_member(row)); }); !r) {
        return std::unexpected(r.error());
      }
      return out;
    });
  }

  Result<std::optional<Member>> member_by_token_hash(const std::string& hash) override {
    return read([&](sqlite3* db) -> Result<std::optional<Member>> {
      auto stmt = Statement::prepare(
          db, std::string("SELECT ") + MEMBER_COLUMNS + ", token_hash FROM members WHERE token_hash = ?1");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, hash);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      // The row is accepted only when same_hash agrees with the asked hash too; a revoked member
      // has a NULL hash and is never matched.
      if (!*row || !same_hash(stmt->text_view(MEMBER_COLUMN_COUNT), hash)) return std::optional<Member>{};
      return std::optional<Member>{read_member(*stmt)};
    });
  }

  // Revoked members are found too; there is no filter on token_hash.
  Result<std::optional<Member>> member_by_id(const std::string& member_id) override {
    return read([&](sqlite3* db) -> Result<std::optional<Member>> {
      auto stmt = Statement::prepare(db, std::string("SELECT ") + MEMBER_COLUMNS + " FROM members WHERE id = ?1");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, member_id);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::optional<Member>{};
      return std::optional<Member>{read_member(*stmt)};
    });
  }

  Result<void> record_contact(const std::string& member_id, Instant at,
                              const std::optional<DeviceInfo>& device) override {
    return write([&](sqlite3* db) -> Result<void> {
      // Without device details only the contact time changes; an unknown id updates no row and is
      // not an error.
      if (!device) {
        return run(db, "UPDATE members SET last_seen_ns = ?2 WHERE id = ?1",
                   [&](Statement& st) { st.bind(1, member_id).bind(2, ns(at)); });
      }
      return run(db, "UPDATE members SET last_seen_ns = ?2, app_version = ?3, os_version = ?4 WHERE id = ?1",
                 [&](Statement& st) {
                   // Version texts are kept in stored form, like activity texts.
                   st.bind(1, member_id).bind(2, ns(at)).bind(3, stored_text(device->app_version));
                   st.bind(4, stored_text(device->os_version));
                 });
    });
  }

  Result<void> upsert_activities(const std::string& member_id, const std::vector<Activity>& batch,
                                 Instant received) override {
    // An empty batch opens no transaction and changes nothing.
    if (batch.empty()) return {};
    const std::vector<Activity> stored = stored_forms(batch);
    // `rows` are what gets written; the old versions below are looked up for these same ids.
    const auto rows = last_versions(stored);
    return write([&](sqlite3* db) -> Result<void> {
      // The versions about to be replaced, so that their time leaves the sums it was counted in.
      auto old = Statement::prepare(db,
                                    "SELECT local_day, client_id, category, is_idle, is_meeting, duration_seconds "
                                    "FROM activities WHERE member_id = ?1 AND id = ?2");
      if (!old) return std::unexpected(old.error());
      std::vector<StoredBlock> replaced;
      // The old values must be read before the upsert overwrites them, or their seconds could not
      // be taken out of the sums they were counted in.
      for (const Activity* a : rows) {
        old->reset();
        old->bind(1, member_id).bind(2, a->id);
        auto found = old->step();
        if (!found) return std::unexpected(found.error());
        if (*found) {
          replaced.push_back(StoredBlock{a->id, old->text(0), old->optional_text(1), old->optional_text(2),
                                         old->int64(3) != 0, old->int64(4) != 0, old->int64(5)});
        }
      }
      auto stmt = Statement::prepare(
          db,
          "INSERT INTO activities (member_id, id, start_ns, end_ns, duration_seconds, app_name, window_title, url, "
          "client_id, project_id, category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label, "
          "received_ns, local_day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
          "?17, ?18) "
          "ON CONFLICT (member_id, id) DO UPDATE SET start_ns = excluded.start_ns, end_ns = excluded.end_ns, "
          "duration_seconds = excluded.duration_seconds, app_name = excluded.app_name, "
          "window_title = excluded.window_title, url = excluded.url, client_id = excluded.client_id, "
          "project_id = excluded.project_id, category = excluded.category, "
          "confidence_score = excluded.confidence_score, is_idle = excluded.is_idle, "
          "is_meeting = excluded.is_meeting, manually_corrected = excluded.manually_corrected, "
          "custom_label = excluded.custom_label, received_ns = excluded.received_ns, local_day = excluded.local_day");
      if (!stmt) return std::unexpected(stmt.error());
      for (const Activity* a : rows) {
        stmt->reset();
        stmt->bind(1, member_id).bind(2, a->id).bind(3, ns(a->timestamp_start)).bind(4, ns(a->timestamp_end));
        // Optional fields with no value are bound as NULL.
        stmt->bind(5, a->duration_seconds).bind(6, a->app_name).bind(7, a->window_title).bind(8, a->url);
        stmt->bind(9, a->client_id).bind(10, a->project_id).bind(11, a->category);
        // A NaN or infinite score is stored as NULL; activities_of turns NULL back into a quiet
        // NaN.
        if (std::isfinite(a->confidence_score)) {
          stmt->bind(12, a->confidence_score);
        } else {
          stmt->bind_null(12);
        }
        stmt->bind(13, a->is_idle).bind(14, a->is_meeting).bind(15, a->manually_corrected).bind(16, a->custom_label);
        // Each row of the batch gets the same received time; block_day's value is what day sums
        // are keyed by.
        stmt->bind(17, ns(received)).bind(18, block_day(*a));
        if (auto r = stmt->run(); !r) return r;
      }
      auto sum = Statement::prepare(
          db,
          "INSERT INTO day_sums (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting, "
          "seconds, blocks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
          "ON CONFLICT (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting) "
          "DO UPDATE SET seconds = seconds + excluded.seconds, blocks = blocks + excluded.blocks");
      if (!sum) return std::unexpected(sum.error());
      // The batch's last-started block, when it starts after the one the member has.
      const Activity* newest = latest_of(rows);
      // Updated only when the member has no latest block, or this one starts later, or it starts
      // at the same time with an id not below the stored one. A resend of the current block
      // therefore refreshes its app and title, and with equal starts "b" replaces "a" but not the
      // other way.
      auto latest = Statement::prepare(
          db,
          "UPDATE members SET latest_start_ns = ?2, latest_id = ?3, latest_app = ?4, latest_title = ?5 "
          "WHERE id = ?1 AND (latest_start_ns IS NULL OR latest_start_ns < ?2 OR "
          "(latest_start_ns = ?2 AND latest_id <= ?3))");
      if (!latest) return std::unexpected(latest.error());
      latest->bind(1, member_id).bind(2, ns(newest->timestamp_start)).bind(3, newest->id);
      latest->bind(4, newest->app_name).bind(5, newest->window_title);
      if (auto r = latest->run(); !r) return r;
      // A sum whose last block moved elsewhere is gone, as the day's own rows would be.
      auto empty = Statement::prepare(
          db,
          "DELETE FROM day_sums WHERE member_id = ?1 AND day = ?2 AND has_client = ?3 AND client_id = ?4 "
          "AND has_category = ?5 AND category = ?6 AND is_idle = ?7 AND is_meeting = ?8 AND blocks = 0");
      if (!empty) return std::unexpected(empty.error());
      // Example: a 300-second block moved from client A to B gives A -300 seconds and -1 block,
      // which can leave it at 0 blocks, and B +300 and +1.
      for (const auto& [key, change] : sum_changes(rows, replaced)) {
        for (Statement* st : {&*sum, &*empty}) {
          // The delete runs only for keys whose block count went down, since only they can reach
          // zero, and always after that key's sum was applied.
          if (st == &*empty && change.blocks >= 0) continue;
          st->reset();
          st->bind(1, member_id)
              .bind(2, key.day)
              .bind(3, key.client_id.has_value())
              .bind(4, key.client_id.value_or(""));
          st->bind(5, key.category.has_value()).bind(6, key.category.value_or("")).bind(7, key.is_idle);
          st->bind(8, key.is_meeting);
          // Only the sum statement has parameters 9 and 10.
          if (st == &*sum) st->bind(9, change.seconds).bind(10, change.blocks);
          if (auto r = st->run(); !r) return r;
        }
      }
      return {};
    });
  }

  // A sum row only exists with at least one block, because upsert_activities deletes it at zero.
  Result<std::vector<BlockSum>> block_sums(const std::optional<std::string>& member_id,
                                           const std::string& day) override {
    return read([&](sqlite3* db) -> Result<std::vector<BlockSum>> {
      // The member filter and its ?2 are added only when a member is given.
      auto stmt = Statement::prepare(db, std::string("SELECT ") + SUM_COLUMNS + " FROM day_sums WHERE day = ?1" +
                                             (member_id ? " AND member_id = ?2" : ""));
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, day);
      if (member_id) stmt->bind(2, *member_id);
      std::vector<BlockSum> out;
      auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) { out.push_back(read_sum(row)); });
      if (!r) return std::unexpected(r.error());
      return out;
    });
  }

  // The rows are read with read_sum, so the generated SQL has to select in SUM_COLUMNS order.
  Result<std::vector<BlockSum>> block_sums_between(const std::string& from, const std::string& to,
                                                   const SumDetail& detail) override {
    return read([&](sqlite3* db) -> Result<std::vector<BlockSum>> {
      auto stmt = Statement::prepare(db, range_sums_sql(detail, "?1", "?2", "0"));
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, from).bind(2, to);
      std::vector<BlockSum> out;
      auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) { out.push_back(read_sum(row)); });
      if (!r) return std::unexpected(r.error());
      return out;
    });
  }

  // Members that never uploaded have no latest start and are left out; revoked members with one
  // are included.
  Result<std::vector<LatestBlock>> latest_blocks(const std::optional<std::string>& member_id) override {
    return read([&](sqlite3* db) -> Result<std::vector<LatestBlock>> {
      auto stmt = Statement::prepare(db, std::string("SELECT id, latest_app, latest_title FROM members WHERE "
                                                     "latest_start_ns IS NOT NULL") +
                                             (member_id ? " AND id = ?1" : ""));
      if (!stmt) return std::unexpected(stmt.error());
      if (member_id) stmt->bind(1, *member_id);
      std::vector<LatestBlock> out;
      auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
        out.push_back(LatestBlock{row.text(0), row.text(1), row.text(2)});
      });
      if (!r) return std::unexpected(r.error());
      return out;
    });
  }

  Result<std::vector<Activity>> activities_of(const std::string& member_id) override {
    return read([&](sqlite3* db) -> Result<std::vector<Activity>> {
      auto stmt = Statement::prepare(
          db,
          "SELECT id, start_ns, end_ns, duration_seconds, app_name, window_title, url, client_id, project_id, "
          "category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label FROM activities "
          "WHERE member_id = ?1 ORDER BY start_ns, id");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, member_id);
      std::vector<Activity> out;
      auto r = sqlite::for_each_row(*stmt, [&](const Statement& row) {
        Activity a;
        a.id = row.text(0);
        a.timestamp_start = instant(row.int64(1));
        a.timestamp_end = instant(row.int64(2));
        a.duration_seconds = row.int64(3);
        a.app_name = row.text(4);
        a.window_title = row.text(5);
        a.url = row.optional_text(6);
        a.client_id = row.optional_text(7);
        a.project_id = row.optional_text(8);
        a.category = row.optional_text(9);
        // NULL reads back as NaN, the inverse of the write in upsert_activities.
        a.confidence_score = row.is_null(10) ? std::numeric_limits<double>::quiet_NaN() : row.real(10);
        a.is_idle = row.int64(11) != 0;
        a.is_meeting = row.int64(12) != 0;
        a.manually_corrected = row.int64(13) != 0;
        a.custom_label = row.optional_text(14);
        out.push_back(std::move(a));
      });
      if (!r) return std::unexpected(r.error());
      return out;
    });
  }

  Result<ClientList> client_list() override {
    return read([&](sqlite3* db) -> Result<ClientList> {
      ClientList list;
      auto version = Statement::prepare(db, "SELECT value FROM counters WHERE name = 'clients'");
      if (!version) return std::unexpected(version.error());
      auto row = version->step();
      if (!row) return std::unexpected(row.error());
      // Without a counter row the version keeps ClientList's default.
      if (*row) list.version = version->int64(0);
      // Archived clients are included, in position order.
      auto stmt = Statement::prepare(db, std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients ORDER BY position");
      if (!stmt) return std::unexpected(stmt.error());
      auto r = sqlite::for_each_row(*stmt, [&](const Statement& c) { list.clients.push_back(read_client(c)); });
      if (!r) return std::unexpected(r.error());
      return list;
    });
  }

  Result<AgencyClient> add_client(const AgencyClient& client) override {
    return write([&](sqlite3* db) -> Result<AgencyClient> {
      // The name check and the insert share one transaction, so a name cannot be taken in between.
      if (auto r = refuse_taken_name(db, client); !r) return std::unexpected(r.error());
      auto r = run(db,
                   "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
                   "VALUES (?1, (SELECT coalesce(max(position), -1) + 1 FROM clients), ?2, ?3, ?4, ?5, 0)",
                   [&](Statement& st) {
                     st.bind(1, client.id).bind(2, client.name).bind(3, client.color);
                     st.bind(4, string_list_text(client.keywords)).bind(5, string_list_text(client.urls));
                   });
      if (!r) return std::unexpected(r.error());
      if (auto v = raise_client_version(db); !v) return std::unexpected(v.error());
      AgencyClient added = client;
      // A new client is never archived, whatever the argument said.
      added.archived = false;
      return added;
    });
  }

  // Only name, colour, keywords and urls change; position and archived stay. The name check runs
  // even when the id is unknown.
  Result<std::optional<AgencyClient>> update_client(const AgencyClient& client) override {
    return write([&](sqlite3* db) -> Result<std::optional<AgencyClient>> {
      if (auto r = refuse_taken_name(db, client); !r) return std::unexpected(r.error());
      auto r = run(db, "UPDATE clients SET name = ?2, color = ?3, keywords = ?4, urls = ?5 WHERE id = ?1",
                   [&](Statement& st) {
                     st.bind(1, client.id).bind(2, client.name).bind(3, client.color);
                     st.bind(4, string_list_text(client.keywords)).bind(5, string_list_text(client.urls));
                   });
      if (!r) return std::unexpected(r.error());
      return changed_client(db, client.id);
    });
  }

  // An UPDATE counts a matched row even if archived already had that value, so the version still
  // goes up.
  Result<std::optional<AgencyClient>> set_client_archived(const std::string& id, bool archived) override {
    return write([&](sqlite3* db) -> Result<std::optional<AgencyClient>> {
      auto r = run(db, "UPDATE clients SET archived = ?2 WHERE id = ?1",
                   [&](Statement& st) { st.bind(1, id).bind(2, archived); });
      if (!r) return std::unexpected(r.error());
      return changed_client(db, id);
    });
  }

  Result<void> add_console_link(const std::string& secret_hash, const std::string& member_id,
                                Instant expires) override {
    // Links that have expired are deleted in the same transaction as the insert.
    return insert_forgetting_ended(
        "console_links", "INSERT INTO console_links (secret_hash, member_id, expires_ns, used) VALUES (?1, ?2, ?3, 0)",
        [&](Statement& st) { st.bind(1, secret_hash).bind(2, member_id).bind(3, ns(expires)); });
  }

  Result<std::optional<std::string>> take_console_link(const std::string& secret_hash, Instant now) override {
    return write([&](sqlite3* db) -> Result<std::optional<std::string>> {
      // Checking and marking in one UPDATE inside the write transaction lets a link be taken only
      // once; a used link or one whose expiry is not after `now` returns none.
      auto stmt = Statement::prepare(db,
                                     "UPDATE console_links SET used = 1 WHERE secret_hash = ?1 AND used = 0 AND "
                                     "expires_ns > ?2 RETURNING member_id, secret_hash");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, secret_hash).bind(2, ns(now));
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row || !same_hash(stmt->text_view(1), secret_hash)) return std::optional<std::string>{};
      std::optional<std::string> member = stmt->text(0);
      // Stepping again runs the statement to its end before the transaction commits.
      if (auto done = stmt->step(); !done) return std::unexpected(done.error());
      return member;
    });
  }

  // Sessions that have expired are deleted as the new one is stored.
  Result<void> add_console_session(const std::string& id_hash, const std::string& member_id, Instant expires) override {
    return insert_forgetting_ended("console_sessions",
                                   "INSERT INTO console_sessions (id_hash, member_id, expires_ns) VALUES (?1, ?2, ?3)",
                                   [&](Statement& st) { st.bind(1, id_hash).bind(2, member_id).bind(3, ns(expires)); });
  }

  // An expired session is not returned, but its row stays until the next insert deletes it.
  Result<std::optional<ConsoleSession>> console_session(const std::string& id_hash, Instant now) override {
    return read([&](sqlite3* db) -> Result<std::optional<ConsoleSession>> {
      auto stmt = Statement::prepare(
          db, "SELECT member_id, expires_ns, id_hash FROM console_sessions WHERE id_hash = ?1 AND expires_ns > ?2");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, id_hash).bind(2, ns(now));
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      // As with tokens, the stored hash must also pass same_hash.
      if (!*row || !same_hash(stmt->text_view(2), id_hash)) return std::optional<ConsoleSession>{};
      return std::optional<ConsoleSession>{ConsoleSession{stmt->text(0), instant(stmt->int64(1))}};
    });
  }

  // Ending a session that does not exist is not an error.
  Result<void> end_console_session(const std::string& id_hash) override {
    return write([&](sqlite3* db) -> Result<void> {
      return run(db, "DELETE FROM console_sessions WHERE id_hash = ?1", [&](Statement& st) { st.bind(1, id_hash); });
    });
  }

  Result<Json> health() override {
    return read([&](sqlite3* db) -> Result<Json> {
      auto stmt = Statement::prepare(db, "SELECT count(*) FROM members");
      if (!stmt) return std::unexpected(stmt.error());
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      // count(*) always yields one row; the 0 only covers a step that returned none.
      return Json{{"kind", "sqlite"}, {"members", *row ? stmt->int64(0) : 0}};
    });
  }

 private:
  // A new row of a table of links or sessions, the table's ended rows forgotten first.
  Result<void> insert_forgetting_ended(const std::string& table, const char* insert,
                                       const std::function<void(Statement&)>& bind) {
    return write([&](sqlite3* db) -> Result<void> {
      // The table name is pasted into the SQL, so callers pass fixed names only; the cut-off is
      // app_clock's now, not the caller's time.
      auto gone = run(db, ("DELETE FROM " + table + " WHERE expires_ns <= ?1").c_str(),
                      [&](Statement& st) { st.bind(1, ns(app_clock().now())); });
      if (!gone) return gone;
      return run(db, insert, bind);
    });
  }

  // The client after a change, which raised the version if there was one.
  static Result<std::optional<AgencyClient>> changed_client(sqlite3* db, const std::string& id) {
    // sqlite3_changes must be read right after the UPDATE: raising the version runs another
    // statement, which would change the count.
    if (sqlite3_changes(db) == 0) return std::optional<AgencyClient>{};
    if (auto v = raise_client_version(db); !v) return std::unexpected(v.error());
    // Re-read so the caller gets the row as stored, archived flag included.
    return client_by(db, "id = ?1", id);
  }

  template <class F>
  auto read(F&& body) -> decltype(body(std::declval<sqlite3*>())) {
    return readers_.with(std::forward<F>(body));
  }

  // One transaction around the body: all of it is stored, or none. IMMEDIATE, because the tools
  // write the same file from another process.
  template <class F>
  auto write(F&& body) -> decltype(body(std::declval<sqlite3*>())) {
    // The mutex orders this process's writers; the immediate transaction takes SQLite's write lock
    // up front, and the busy timeout waits for a writer in another process.
    std::lock_guard lock(mutex_);
    sqlite3* db = conn_.get();
    auto transaction = sqlite::Transaction::begin_immediate(db);
    if (!transaction) return std::unexpected(transaction.error());
    auto result = body(db);
    // A failing body returns before commit, so nothing of it is kept.
    if (!result) return result;
    if (auto r = transaction->commit(); !r) return std::unexpected(r.error());
    return result;
  }

  // Guards conn_ only; readers_ has its own lock.
  std::mutex mutex_;  // the writer's
  sqlite::Connection conn_;
  Readers readers_;
};

}  // namespace

// Order: writer connection, journal settings, schema, one setup transaction, then the readers,
// which open only once the tables exist.
Result<std::unique_ptr<ServerStore>> open_sqlite_store(const std::string& path, int readers) {
  auto open_one = [&]() -> Result<sqlite::Connection> {
    auto conn = sqlite::open(path);
    if (!conn) return std::unexpected(conn.error());
    // Each connection waits up to 5000 ms for a lock held elsewhere before failing with busy.
    sqlite3_busy_timeout(conn->get(), 5000);
    return conn;
  };
  auto conn = open_one();
  if (!conn) return std::unexpected(conn.error());
  // WAL: readers never block the writer nor it them; NORMAL sync keeps a commit to one write of
  // the log, durable across a crash of the program (not of the machine's power).
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    if (auto r = sqlite::exec(conn->get(), pragma); !r) return std::unexpected(r.error());
  }
  // The schema runs before the setup transaction, which needs the members and counters tables.
  if (auto r = sqlite::exec(conn->get(), SCHEMA); !r) return std::unexpected(r.error());
  {
    // Two processes opening a new file at once must not both seed the list.
    auto setup = sqlite::Transaction::begin_immediate(conn->get());
    if (!setup) return std::unexpected(setup.error());
    // Columns and seed list are set up inside one immediate transaction, so a second process waits
    // and then finds the work done.
    if (auto r = add_member_columns(conn->get()); !r) return std::unexpected(r.error());
    if (auto r = seed_clients(conn->get()); !r) return std::unexpected(r.error());
    if (auto r = setup->commit(); !r) return std::unexpected(r.error());
  }
  std::vector<sqlite::Connection> reading;
  // Zero or a negative count still opens one reader.
  for (int i = 0; i < std::max(1, readers); ++i) {
    auto r = open_one();
    if (!r) return std::unexpected(r.error());
    reading.push_back(std::move(*r));
  }
  return std::unique_ptr<ServerStore>(new SqliteStore(std::move(*conn), std::move(reading)));
}

}  // namespace orbanel::server
