// The PostgreSQL store, for agencies that already run a database server: the same tables as the
// SQLite store, reached through libpq with a small pool of connections. Every value travels as a
// bound parameter; the SQL texts are constants of this file.
#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/base/clock.h"
#include "day_sums.h"
#include "server_store.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

// The schema is run once per open by run_script. Every statement is IF NOT EXISTS, so running it
// against an existing database leaves present tables and rows alone, and the two ALTER TABLE lines
// add the version columns to a members table created without them. day_sums keeps client_id and
// category NOT NULL because they belong to the primary key; an absent value is stored as an empty
// string with its has_ flag false.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS members (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  role TEXT NOT NULL,
  token_hash TEXT UNIQUE,
  created_ns BIGINT NOT NULL,
  last_seen_ns BIGINT,
  latest_start_ns BIGINT,
  latest_id TEXT,
  latest_app TEXT,
  latest_title TEXT
);
CREATE TABLE IF NOT EXISTS activities (
  member_id TEXT NOT NULL,
  id TEXT NOT NULL,
  start_ns BIGINT NOT NULL,
  end_ns BIGINT NOT NULL,
  duration_seconds BIGINT NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT NOT NULL,
  url TEXT,
  client_id TEXT,
  project_id TEXT,
  category TEXT,
  confidence_score DOUBLE PRECISION,
  is_idle BOOLEAN NOT NULL,
  is_meeting BOOLEAN NOT NULL,
  manually_corrected BOOLEAN NOT NULL,
  custom_label TEXT,
  received_ns BIGINT NOT NULL,
  local_day TEXT NOT NULL,
  PRIMARY KEY (member_id, id)
);
CREATE INDEX IF NOT EXISTS activities_by_member_start ON activities (member_id, start_ns, id);
CREATE TABLE IF NOT EXISTS day_sums (
  member_id TEXT NOT NULL,
  day TEXT NOT NULL,
  has_client BOOLEAN NOT NULL,
  client_id TEXT NOT NULL,
  has_category BOOLEAN NOT NULL,
  category TEXT NOT NULL,
  is_idle BOOLEAN NOT NULL,
  is_meeting BOOLEAN NOT NULL,
  seconds BIGINT NOT NULL,
  blocks BIGINT NOT NULL,
  PRIMARY KEY (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting)
);
CREATE INDEX IF NOT EXISTS day_sums_by_day ON day_sums (day);
ALTER TABLE members ADD COLUMN IF NOT EXISTS app_version TEXT;
ALTER TABLE members ADD COLUMN IF NOT EXISTS os_version TEXT;
CREATE TABLE IF NOT EXISTS clients (
  id TEXT PRIMARY KEY,
  position BIGINT NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  keywords TEXT NOT NULL,
  urls TEXT NOT NULL,
  archived BOOLEAN NOT NULL
);
CREATE TABLE IF NOT EXISTS counters (
  name TEXT PRIMARY KEY,
  value BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS console_links (
  secret_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns BIGINT NOT NULL,
  used BOOLEAN NOT NULL
);
CREATE TABLE IF NOT EXISTS console_sessions (
  id_hash TEXT PRIMARY KEY,
  member_id TEXT NOT NULL,
  expires_ns BIGINT NOT NULL
);
)sql";

// The column order is the one sum_at reads by index: 0 member, 1 and 2 client flag and text, 3 and
// 4 category flag and text, 5 and 6 idle and meeting, 7 seconds, 8 day.
constexpr const char* SUM_COLUMNS =
    "member_id, has_client, client_id, has_category, category, is_idle, is_meeting, seconds, day";
// This order is the one client_at reads. keywords and urls are each stored as one text written by
// string_list_text and read back by parse_string_list.
constexpr const char* CLIENT_COLUMNS = "id, name, color, keywords, urls, archived";
// This is the client-list version. The first raise creates the counter at 1 and each later one
// adds 1, so every change to the list makes the version that client_list reports grow.
constexpr const char* RAISE_CLIENT_VERSION =
    "INSERT INTO counters (name, value) VALUES ('clients', 1) "
    "ON CONFLICT (name) DO UPDATE SET value = counters.value + 1";

// The fifth column is a boolean meaning revoked: a member whose token_hash is NULL has no working
// token. The indices match member_at.
constexpr const char* MEMBER_COLUMNS = "id, name, role, last_seen_ns, token_hash IS NULL, app_version, os_version";
constexpr int MEMBER_COLUMN_COUNT = 7;  // a column selected after them is at this index
// This is the number of parameters per activity row in upsert_sql, matched by the 18 values pushed
// per row in upsert_activities.
constexpr int ACTIVITY_PARAMS = 18;
// This is the number of parameters per row in sums_sql, matched by the 10 values pushed per
// changed sum in upsert_activities.
constexpr int SUM_PARAMS = 10;
// PostgreSQL takes at most 65535 parameters in one statement.
constexpr std::size_t ROWS_PER_INSERT = 500;

// These deleters let unique_ptr close a connection with PQfinish and free a result with PQclear
// when it leaves scope, on every return path including errors.
struct ConnFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;
struct ResultClear {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultClear>;

using Param = std::optional<std::string>;

// Instants cross the database as signed nanosecond counts in BIGINT columns; ns and instant are
// inverses of each other.
std::int64_t ns(Instant t) { return t.time_since_epoch().count(); }
Instant instant(std::int64_t ns) { return Instant{Nanos{ns}}; }
// Integers and booleans are bound as their text forms, which PostgreSQL parses into the BIGINT or
// BOOLEAN of the target column.
Param text(std::int64_t v) { return std::to_string(v); }
Param flag(bool v) { return std::string(v ? "true" : "false"); }
Param real(double v) {
  // NaN or infinity becomes SQL NULL; activities_of turns a NULL score back into NaN.
  if (!std::isfinite(v)) return std::nullopt;
  // Any double's shortest text is far shorter than 64 characters, so to_chars always fits in the
  // buffer here.
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;  // shortest text that reads back exactly
  return std::string(buf, end);
}

// libpq's message ends with a newline. Trailing newlines and spaces are trimmed so that the text
// can sit inside other messages.
std::string message_of(PGconn* conn) {
  std::string m = PQerrorMessage(conn);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// This notice processor drops every server notice. open_postgres_store installs it on each
// connection.
void ignore_notice(void*, const char*) {}

// Results arrive in text format, because run asks for resultFormat 0, so a BIGINT is decimal text
// parsed here. A NULL cell reads as empty text, which leaves v at 0.
std::int64_t int_at(PGresult* r, int row, int col) {
  std::int64_t v = 0;
  const char* s = PQgetvalue(r, row, col);
  std::from_chars(s, s + PQgetlength(r, row, col), v);
  return v;
}
// The cell is copied by its reported length. A NULL cell gives an empty string, so columns that
// may be NULL go through optional_at instead.
std::string text_at(PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}
std::optional<std::string> optional_at(PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::nullopt;
  return text_at(r, row, col);
}
// PostgreSQL's text form of a boolean is "t" or "f". Any other first character, including the
// empty text of a NULL, reads as false.
bool flag_at(PGresult* r, int row, int col) { return PQgetvalue(r, row, col)[0] == 't'; }

// The fields, in order, are id, name, role, last_seen (filled below only when column 3 is not
// NULL), revoked from column 4, then the app and OS versions, which may be NULL.
Member member_at(PGresult* r, int row) {
  Member m{text_at(r, row, 0), text_at(r, row, 1),     text_at(r, row, 2),    std::nullopt,
           flag_at(r, row, 4), optional_at(r, row, 5), optional_at(r, row, 6)};
  if (!PQgetisnull(r, row, 3)) m.last_seen = instant(int_at(r, row, 3));
  return m;
}

// Rows come in CLIENT_COLUMNS order, either from a SELECT or from UPDATE ... RETURNING.
AgencyClient client_at(PGresult* r, int row) {
  return AgencyClient{text_at(r, row, 0),
                      text_at(r, row, 1),
                      text_at(r, row, 2),
                      parse_string_list(text_at(r, row, 3)),
                      parse_string_list(text_at(r, row, 4)),
                      flag_at(r, row, 5)};
}

// The has_ flags decide whether the stored text is a value. With has_client false, the empty
// client_id text of the key becomes nullopt, so an absent client and a client whose id is empty
// stay distinct.
BlockSum sum_at(PGresult* r, int i) {
  return BlockSum{text_at(r, i, 0),
                  flag_at(r, i, 1) ? optional_at(r, i, 2) : std::nullopt,
                  flag_at(r, i, 3) ? optional_at(r, i, 4) : std::nullopt,
                  flag_at(r, i, 5),
                  flag_at(r, i, 6),
                  int_at(r, i, 7),
                  text_at(r, i, 8)};
}

// Runs one statement with $n parameters. A nullopt parameter is passed as a null pointer, which
// libpq sends as SQL NULL. Parameter types are left for the server to infer from the statement.
// Only a statement that completes or returns rows counts as success; any other status returns the
// server's message, trimmed as in message_of.
Result<PgResult> run(PGconn* conn, const std::string& sql, const std::vector<Param>& params = {}) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  PgResult r(
      PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  // A null result means libpq could not build one at all, as happens when memory runs out or the
  // command cannot be sent. The connection's own message then explains.
  if (!r) return std::unexpected(message_of(conn));
  const auto status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::string m = PQresultErrorMessage(r.get());
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return std::unexpected(m);
  }
  return r;
}

// Several statements in one text, without parameters (the schema).
Result<void> run_script(PGconn* conn, const char* sql) {
  // PQexec, unlike PQexecParams, accepts several statements separated by semicolons. The status
  // checked is that of the result PQexec returns, and an earlier failing statement ends the script
  // there.
  PgResult r(PQexec(conn, sql));
  if (!r) return std::unexpected(message_of(conn));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    return std::unexpected(message_of(conn));
  }
  return {};
}

// Connections are handed to one request at a time; a broken one is reset before it is lent out.
class Pool {
 public:
  // The pool owns its connections for its whole lifetime. idle_ holds raw pointers to the
  // connections not lent out, starting with all of them.
  explicit Pool(std::vector<Conn> conns) : conns_(std::move(conns)) {
    for (auto& c : conns_) idle_.push_back(c.get());
  }

  // A Lease returns its connection to the pool when destroyed, so every return path of a store
  // method frees the connection. It holds a reference to the pool, so the pool must outlive it.
  class Lease {
   public:
    Lease(Pool& pool, PGconn* conn) : pool_(pool), conn_(conn) {}
    // Copies are deleted so a connection cannot be given back twice. take still returns a Lease by
    // value, because C++17 guarantees the returned prvalue is built in place.
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(conn_); }
    [[nodiscard]] PGconn* get() const { return conn_; }

   private:
    Pool& pool_;
    PGconn* conn_;
  };

  // take blocks while every connection is lent out. The reset happens after unlocking, so a slow
  // reconnect does not hold back other callers taking or returning connections.
  Lease take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty(); });
    PGconn* conn = idle_.back();
    idle_.pop_back();
    lock.unlock();
    // PQreset reconnects using the connection's original parameters.
    if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
    return Lease(*this, conn);
  }

 private:
  // Only Lease's destructor calls this. The notification comes after the lock is released, so the
  // woken taker can acquire the lock at once.
  void give_back(PGconn* conn) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(conn);
    }
    available_.notify_one();
  }

  std::vector<Conn> conns_;
  std::mutex mutex_;
  // One notification is sent per returned connection; take waits on it while idle_ is empty.
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
};

// One transaction around the body: all of it is stored, or none.
template <class F>
auto in_transaction(PGconn* conn, F&& body) -> decltype(body()) {
  // If BEGIN fails, the body never runs. A failed body is rolled back and its own error is
  // returned. A failed COMMIT is followed by ROLLBACK and reports the COMMIT error. The results of
  // ROLLBACK are ignored because the first error is the one the caller needs.
  if (auto r = run(conn, "BEGIN"); !r) return std::unexpected(r.error());
  auto result = body();
  if (!result) {
    (void)run(conn, "ROLLBACK");
    return result;
  }
  if (auto r = run(conn, "COMMIT"); !r) {
    (void)run(conn, "ROLLBACK");
    return std::unexpected(r.error());
  }
  return result;
}

// Builds one multi-row INSERT whose placeholders run on across rows: for 2 rows,
// "($1,...,$18),($19,...,$36)". When a (member_id, id) already exists, every other column takes
// the incoming value, so the stored row becomes the version just sent, received_ns included.
std::string upsert_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO activities (member_id, id, start_ns, end_ns, duration_seconds, app_name, window_title, url, "
      "client_id, project_id, category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label, "
      "received_ns, local_day) VALUES ";
  int n = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ",(";
    for (int col = 0; col < ACTIVITY_PARAMS; ++col) sql += (col == 0 ? "$" : ",$") + std::to_string(n++);
    sql += ")";
  }
  sql +=
      " ON CONFLICT (member_id, id) DO UPDATE SET start_ns = EXCLUDED.start_ns, end_ns = EXCLUDED.end_ns, "
      "duration_seconds = EXCLUDED.duration_seconds, app_name = EXCLUDED.app_name, "
      "window_title = EXCLUDED.window_title, url = EXCLUDED.url, client_id = EXCLUDED.client_id, "
      "project_id = EXCLUDED.project_id, category = EXCLUDED.category, "
      "confidence_score = EXCLUDED.confidence_score, is_idle = EXCLUDED.is_idle, "
      "is_meeting = EXCLUDED.is_meeting, manually_corrected = EXCLUDED.manually_corrected, "
      "custom_label = EXCLUDED.custom_label, received_ns = EXCLUDED.received_ns, local_day = EXCLUDED.local_day";
  return sql;
}

// The layout is the same, with 10 placeholders per row. A conflicting sum is not replaced but
// added to: seconds and blocks carry deltas, so a delta of -1 block can bring a sum to zero, and
// upsert_activities then deletes it.
std::string sums_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO day_sums (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting, "
      "seconds, blocks) VALUES ";
  int n = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ",(";
    for (int col = 0; col < SUM_PARAMS; ++col) sql += (col == 0 ? "$" : ",$") + std::to_string(n++);
    sql += ")";
  }
  sql +=
      " ON CONFLICT (member_id, day, has_client, client_id, has_category, category, is_idle, is_meeting) "
      "DO UPDATE SET seconds = day_sums.seconds + EXCLUDED.seconds, blocks = day_sums.blocks + EXCLUDED.blocks";
  return sql;
}

// A text[] value for one bound parameter: every element quoted, its quotes and backslashes
// escaped, so that no id can end the list early.
std::string text_array(const std::vector<std::string>& items) {
  // For example, the items ab and c"d give {"ab","c\"d"}. An empty list gives {}, which matches no
  // row in an = ANY test.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// Writes go through pool_ and reads through readers_. Single statements run autocommitted.
// Multi-step changes use in_transaction on one leased connection, so every step sees the same
// session and transaction.
class PostgresStore final : public ServerStore {
 public:
  PostgresStore(std::vector<Conn> writers, std::vector<Conn> readers)
      : pool_(std::move(writers)), readers_(std::move(readers)) {}

  // SELECT ... FOR UPDATE locks any row with this name, so a concurrent revoke or re-add waits for
  // this transaction. A live member with the name is an error. A revoked one is revived in place
  // with the new role and token hash, keeping its id and last_seen. Two concurrent inserts of one
  // new name are kept apart by the UNIQUE constraint on name, which fails the second.
  Result<Member> add_member(const std::string& name, const std::string& role, const std::string& token_hash) override {
    auto lease = pool_.take();
    PGconn* c = lease.get();
    return in_transaction(c, [&]() -> Result<Member> {
      auto found = run(c, std::string("SELECT ") + MEMBER_COLUMNS + " FROM members WHERE name = $1 FOR UPDATE", {name});
      if (!found) return std::unexpected(found.error());
      if (PQntuples(found->get()) > 0) {
        Member m = member_at(found->get(), 0);
        if (!m.revoked) return std::unexpected(member_name_taken(name));
        if (auto r = run(c, "UPDATE members SET role = $1, token_hash = $2 WHERE id = $3", {role, token_hash, m.id});
            !r) {
          return std::unexpected(r.error());
        }
        m.role = role;
        m.revoked = false;
        return m;
      }
      // A new member has no last contact and no device versions yet; created_ns comes from
      // app_clock at insertion.
      Member m{new_member_id(), name, role, std::nullopt, false, std::nullopt, std::nullopt};
      auto r = run(c, "INSERT INTO members (id, name, role, token_hash, created_ns) VALUES ($1, $2, $3, $4, $5)",
                   {m.id, name, role, token_hash, text(ns(app_clock().now()))});
      if (!r) return std::unexpected(r.error());
      return m;
    });
  }

  // Only a member that still has a token is touched. PQcmdTuples gives the affected-row count as
  // text, so "0" means the name is unknown or already revoked, and the method returns false.
  Result<bool> revoke_member(const std::string& name) override {
    auto lease = pool_.take();
    auto r = run(lease.get(), "UPDATE members SET token_hash = NULL WHERE name = $1 AND token_hash IS NOT NULL",
                 {name});
    if (!r) return std::unexpected(r.error());
    return std::string(PQcmdTuples(r->get())) != "0";
  }

  Result<std::vector<Member>> members() override {
    auto lease = readers_.take();
    auto r = run(lease.get(), std::string("SELECT ") + MEMBER_COLUMNS + " FROM members ORDER BY name");
    if (!r) return std::unexpected(r.error());
    std::vector<Member> out;
    for (int i = 0; i < PQntuples(r->get()); ++i) out.push_back(member_at(r->get(), i));
    return out;
  }

  // The row is found by the exact hash, and then the stored hash, selected at index
  // MEMBER_COLUMN_COUNT, is compared again with same_hash before the member is returned. A revoked
  // member has a NULL hash and so never matches. No row gives an empty optional, not an error.
  Result<std::optional<Member>> member_by_token_hash(const std::string& hash) override {
    auto lease = readers_.take();
    auto r = run(lease.get(),
                 std::string("SELECT ") + MEMBER_COLUMNS + ", token_hash FROM members WHERE token_hash = $1", {hash});
    if (!r) return std::unexpected(r.error());
    if (PQntuples(r->get()) == 0 || !same_hash(text_at(r->get(), 0, MEMBER_COLUMN_COUNT), hash))
      return std::optional<Member>{};
    return std::optional<Member>{member_at(r->get(), 0)};
  }

  Result<std::optional<Member>> member_by_id(const std::string& member_id) override {
    auto lease = readers_.take();
    auto r = run(lease.get(), std::string("SELECT ") + MEMBER_COLUMNS + " FROM members WHERE id = $1", {member_id});
    if (!r) return std::unexpected(r.error());
    // An unknown id is an empty optional, not an error.
    if (PQntuples(r->get()) == 0) return std::optional<Member>{};
    return std::optional<Member>{member_at(r->get(), 0)};
  }

  // Without device info only last_seen_ns changes and the stored versions stay. With device info,
  // both versions are overwritten in the same statement. An unknown id updates nothing and still
  // succeeds.
  Result<void> record_contact(const std::string& member_id, Instant at,
                              const std::optional<DeviceInfo>& device) override {
    auto lease = pool_.take();
    auto r = device ? run(lease.get(),
                          "UPDATE members SET last_seen_ns = $2, app_version = $3, os_version = $4 WHERE id = $1",
                          {member_id, text(ns(at)), stored_text(device->app_version), stored_text(device->os_version)})
                    : run(lease.get(), "UPDATE members SET last_seen_ns = $2 WHERE id = $1", {member_id, text(ns(at))});
    if (!r) return std::unexpected(r.error());
    return {};
  }

  Result<void> upsert_activities(const std::string& member_id, const std::vector<Activity>& batch,
                                 Instant received) override {
    // An empty batch returns without leasing a connection or touching the database.
    if (batch.empty()) return {};
    // One statement may not touch a row twice: an id repeated within the batch keeps its last
    // version, as it would when stored one after the other.
    const std::vector<Activity> stored = stored_forms(batch);
    // rows points into stored, which stays alive for the whole call, including inside the
    // transaction body.
    const auto rows = last_versions(stored);
    auto lease = pool_.take();
    PGconn* c = lease.get();
    // These are the ids of the rows to be written, used below to read the versions they replace.
    std::vector<std::string> ids;
    for (const Activity* a : rows) ids.push_back(a->id);
    return in_transaction(c, [&]() -> Result<void> {
      // One upload of a member at a time (overlapping passes send the same ids): the versions
      // read here are then the ones replaced, and their time leaves the sums exactly once.
      if (auto r = run(c, "SELECT pg_advisory_xact_lock(hashtext($1))", {member_id}); !r) {
        return std::unexpected(r.error());
      }
      // Reads the current versions of exactly the incoming ids before the upsert overwrites them.
      // An id not yet stored returns no row, so it removes nothing from the sums.
      auto old = run(c,
                     "SELECT id, local_day, client_id, category, is_idle, is_meeting, duration_seconds FROM activities "
                     "WHERE member_id = $1 AND id = ANY($2::text[])",
                     {member_id, text_array(ids)});
      if (!old) return std::unexpected(old.error());
      std::vector<StoredBlock> replaced;
      PGresult* res = old->get();
      for (int i = 0; i < PQntuples(res); ++i) {
        replaced.push_back(StoredBlock{text_at(res, i, 0), text_at(res, i, 1), optional_at(res, i, 2),
                                       optional_at(res, i, 3), flag_at(res, i, 4), flag_at(res, i, 5),
                                       int_at(res, i, 6)});
      }
      // Chunks stay far below PostgreSQL's parameter limit: 500 rows × 18 is 9000 parameters per
      // statement. A batch of 1200 rows runs as 500, 500 and 200.
      for (std::size_t first = 0; first < rows.size(); first += ROWS_PER_INSERT) {
        const std::size_t count = std::min(ROWS_PER_INSERT, rows.size() - first);
        std::vector<Param> params;
        params.reserve(count * ACTIVITY_PARAMS);
        for (std::size_t k = first; k < first + count; ++k) {
          const Activity& a = *rows[k];
          // The values follow the column order of upsert_sql. Optional fields pass as they are, so
          // absent ones become NULL. received is the same for every row of the batch.
          for (Param p : {Param(member_id), Param(a.id), text(ns(a.timestamp_start)), text(ns(a.timestamp_end)),
                          text(a.duration_seconds), Param(a.app_name), Param(a.window_title), a.url, a.client_id,
                          a.project_id, a.category, real(a.confidence_score), flag(a.is_idle), flag(a.is_meeting),
                          flag(a.manually_corrected), a.custom_label, text(ns(received)), Param(block_day(a))}) {
            params.push_back(std::move(p));
          }
        }
        if (auto r = run(c, upsert_sql(count), params); !r) return std::unexpected(r.error());
      }
      // The batch's last-started block, when it starts after the one the member has.
      const Activity* newest = latest_of(rows);
      // The member's latest block only moves forward. It is replaced when none is set, when the
      // new start is later, or, on an equal start, when the stored id sorts at or before the new
      // id. Example: with a stored start of 100 and id "b", a new newest at 100 with id "c"
      // replaces it, while one with id "a" does not.
      if (auto r = run(
              c,
              "UPDATE members SET latest_start_ns = $2, latest_id = $3, latest_app = $4, latest_title = $5 "
              "WHERE id = $1 AND (latest_start_ns IS NULL OR latest_start_ns < $2 OR "
              "(latest_start_ns = $2 AND latest_id <= $3))",
              {member_id, text(ns(newest->timestamp_start)), newest->id, newest->app_name, newest->window_title});
          !r) {
        return std::unexpected(r.error());
      }
      // sum_changes compares the written rows with the versions they replaced. With no change at
      // all, no sum is written and no cleanup runs.
      const auto changes = sum_changes(rows, replaced);
      if (changes.empty()) return {};
      std::vector<Param> params;
      std::vector<std::string> days;
      for (const auto& [key, change] : changes) {
        // These are the days whose sums changed, kept for the cleanup below. Adjacent repeats are
        // skipped, and any repeat left over does not change an = ANY match.
        if (days.empty() || days.back() != key.day) days.push_back(key.day);
        // An absent client or category is stored as an empty string with its flag false, as the
        // NOT NULL key columns require; sum_at reverses this.
        for (Param p :
             {Param(member_id), Param(key.day), flag(key.client_id.has_value()), Param(key.client_id.value_or("")),
              flag(key.category.has_value()), Param(key.category.value_or("")), flag(key.is_idle), flag(key.is_meeting),
              text(change.seconds), text(change.blocks)}) {
          params.push_back(std::move(p));
        }
      }
      // All changed sums go in one statement, each adding its deltas to an existing row or
      // starting a new one.
      if (auto r = run(c, sums_sql(changes.size()), params); !r) return std::unexpected(r.error());
      // A sum whose last block moved elsewhere is gone, as the day's own rows would be.
      if (auto r = run(c, "DELETE FROM day_sums WHERE member_id = $1 AND day = ANY($2::text[]) AND blocks = 0",
                       {member_id, text_array(days)});
          !r) {
        return std::unexpected(r.error());
      }
      return {};
    });
  }

  // Without member_id this gives every member's sums for the day; with it, only that member's. The
  // day is always $1, so the optional filter uses $2.
  Result<std::vector<BlockSum>> block_sums(const std::optional<std::string>& member_id,
                                           const std::string& day) override {
    auto lease = readers_.take();
    std::vector<Param> params{day};
    if (member_id) params.push_back(*member_id);
    auto r = run(lease.get(),
                 std::string("SELECT ") + SUM_COLUMNS + " FROM day_sums WHERE day = $1" +
                     (member_id ? " AND member_id = $2" : ""),
                 params);
    if (!r) return std::unexpected(r.error());
    std::vector<BlockSum> out;
    for (int i = 0; i < PQntuples(r->get()); ++i) out.push_back(sum_at(r->get(), i));
    return out;
  }

  Result<std::vector<BlockSum>> block_sums_between(const std::string& from, const std::string& to,
                                                   const SumDetail& detail) override {
    auto lease = readers_.take();
    // The SQL comes from range_sums_sql for the given detail, with the two dates bound as $1 and
    // $2.
    auto r = run(lease.get(), range_sums_sql(detail, "$1", "$2", "false"), {from, to});
    if (!r) return std::unexpected(r.error());
    std::vector<BlockSum> out;
    out.reserve(static_cast<std::size_t>(PQntuples(r->get())));
    for (int i = 0; i < PQntuples(r->get()); ++i) out.push_back(sum_at(r->get(), i));
    return out;
  }

  // Only members that have stored at least one block have a latest start; the others are not
  // listed.
  Result<std::vector<LatestBlock>> latest_blocks(const std::optional<std::string>& member_id) override {
    auto lease = readers_.take();
    std::vector<Param> params;
    if (member_id) params.push_back(*member_id);
    auto r = run(lease.get(),
                 std::string("SELECT id, latest_app, latest_title FROM members WHERE latest_start_ns IS NOT NULL") +
                     (member_id ? " AND id = $1" : ""),
                 params);
    if (!r) return std::unexpected(r.error());
    std::vector<LatestBlock> out;
    for (int i = 0; i < PQntuples(r->get()); ++i) {
      out.push_back(LatestBlock{text_at(r->get(), i, 0), text_at(r->get(), i, 1), text_at(r->get(), i, 2)});
    }
    return out;
  }

  // Rows are ordered by start and then id, the order of the activities_by_member_start index. The
  // member, received time and local day are not selected and so are not filled in.
  Result<std::vector<Activity>> activities_of(const std::string& member_id) override {
    auto lease = readers_.take();
    auto r = run(lease.get(),
                 "SELECT id, start_ns, end_ns, duration_seconds, app_name, window_title, url, client_id, project_id, "
                 "category, confidence_score, is_idle, is_meeting, manually_corrected, custom_label FROM activities "
                 "WHERE member_id = $1 ORDER BY start_ns, id",
                 {member_id});
    if (!r) return std::unexpected(r.error());
    std::vector<Activity> out;
    PGresult* res = r->get();
    for (int i = 0; i < PQntuples(res); ++i) {
      Activity a;
      a.id = text_at(res, i, 0);
      a.timestamp_start = instant(int_at(res, i, 1));
      a.timestamp_end = instant(int_at(res, i, 2));
      a.duration_seconds = int_at(res, i, 3);
      a.app_name = text_at(res, i, 4);
      a.window_title = text_at(res, i, 5);
      a.url = optional_at(res, i, 6);
      a.client_id = optional_at(res, i, 7);
      a.project_id = optional_at(res, i, 8);
      a.category = optional_at(res, i, 9);
      // A NULL score reads back as NaN, mirroring real(), which stores NaN and infinities as NULL.
      a.confidence_score = std::numeric_limits<double>::quiet_NaN();
      if (!PQgetisnull(res, i, 10)) {
        const char* s = PQgetvalue(res, i, 10);
        std::from_chars(s, s + PQgetlength(res, i, 10), a.confidence_score);
      }
      a.is_idle = flag_at(res, i, 11);
      a.is_meeting = flag_at(res, i, 12);
      a.manually_corrected = flag_at(res, i, 13);
      a.custom_label = optional_at(res, i, 14);
      out.push_back(std::move(a));
    }
    return out;
  }

  Result<ClientList> client_list() override {
    auto lease = readers_.take();
    // One snapshot for both reads, so that the version is that of the clients listed.
    return in_transaction(lease.get(), [&]() -> Result<ClientList> {
      PGconn* c = lease.get();
      // SET TRANSACTION has to come before any query in the transaction. Under REPEATABLE READ
      // both SELECTs see one snapshot, so a change committed between them cannot pair an old
      // version with a new list. Without a counter row, list.version keeps its default.
      if (auto r = run(c, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"); !r) return std::unexpected(r.error());
      ClientList list;
      auto version = run(c, "SELECT value FROM counters WHERE name = 'clients'");
      if (!version) return std::unexpected(version.error());
      if (PQntuples(version->get()) > 0) list.version = int_at(version->get(), 0, 0);
      auto rows = run(c, std::string("SELECT ") + CLIENT_COLUMNS + " FROM clients ORDER BY position");
      if (!rows) return std::unexpected(rows.error());
      for (int i = 0; i < PQntuples(rows->get()); ++i) list.clients.push_back(client_at(rows->get(), i));
      return list;
    });
  }

  // Runs under the clients lock, after a name check against every other id. The new client goes at
  // the end: its position is one more than the current maximum, or 0 in an empty table (coalesce
  // gives -1, plus 1). With positions 0 to 4 it gets 5. The returned client is the input marked
  // not archived.
  Result<AgencyClient> add_client(const AgencyClient& client) override {
    return change_clients<AgencyClient>(
        [&](PGconn* c) -> Result<AgencyClient> {
          auto r = run(
              c,
              "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
              "VALUES ($1, (SELECT coalesce(max(position), -1) + 1 FROM clients), $2, $3, $4, $5, false)",
              {client.id, client.name, client.color, string_list_text(client.keywords), string_list_text(client.urls)});
          if (!r) return std::unexpected(r.error());
          if (auto v = run(c, RAISE_CLIENT_VERSION); !v) return std::unexpected(v.error());
          AgencyClient added = client;
          added.archived = false;
          return added;
        },
        &client);
  }

  // The name is checked only against clients with other ids, so keeping one's own name passes. An
  // unknown id changes no row and gives an empty optional without raising the version. Position
  // and archived are left as they are.
  Result<std::optional<AgencyClient>> update_client(const AgencyClient& client) override {
    return change_clients<std::optional<AgencyClient>>(
        [&](PGconn* c) {
          return changed_client(c, run(c,
                                       std::string("UPDATE clients SET name = $2, color = $3, keywords = $4, urls = $5 "
                                                   "WHERE id = $1 RETURNING ") +
                                           CLIENT_COLUMNS,
                                       {client.id, client.name, client.color, string_list_text(client.keywords),
                                        string_list_text(client.urls)}));
        },
        &client);
  }

  // There is no name check (nullptr), since the name does not change. As with update_client, an
  // unknown id gives an empty optional.
  Result<std::optional<AgencyClient>> set_client_archived(const std::string& id, bool archived) override {
    return change_clients<std::optional<AgencyClient>>(
        [&](PGconn* c) {
          return changed_client(
              c, run(c, std::string("UPDATE clients SET archived = $2 WHERE id = $1 RETURNING ") + CLIENT_COLUMNS,
                     {id, flag(archived)}));
        },
        nullptr);
  }

  // Ended links are deleted in the same transaction before the new one is added. A secret hash
  // that is already present fails the insert through the primary key.
  Result<void> add_console_link(const std::string& secret_hash, const std::string& member_id,
                                Instant expires) override {
    return insert_forgetting_ended(
        "console_links",
        "INSERT INTO console_links (secret_hash, member_id, expires_ns, used) VALUES ($1, $2, $3, false)",
        {secret_hash, member_id, text(ns(expires))});
  }

  // The check and the marking happen in one UPDATE, so a link is taken at most once, even by
  // concurrent requests: the second finds used already true and gets none. A link is live only
  // while expires_ns is strictly after now. The returned hash is compared again with same_hash
  // before the member id is given out.
  Result<std::optional<std::string>> take_console_link(const std::string& secret_hash, Instant now) override {
    auto lease = pool_.take();
    auto r = run(lease.get(),
                 "UPDATE console_links SET used = true WHERE secret_hash = $1 AND NOT used AND expires_ns > $2 "
                 "RETURNING member_id, secret_hash",
                 {secret_hash, text(ns(now))});
    if (!r) return std::unexpected(r.error());
    if (PQntuples(r->get()) == 0 || !same_hash(text_at(r->get(), 0, 1), secret_hash)) {
      return std::optional<std::string>{};
    }
    return std::optional<std::string>{text_at(r->get(), 0, 0)};
  }

  // Ended sessions are cleared first, in the same transaction, as for links.
  Result<void> add_console_session(const std::string& id_hash, const std::string& member_id, Instant expires) override {
    return insert_forgetting_ended("console_sessions",
                                   "INSERT INTO console_sessions (id_hash, member_id, expires_ns) VALUES ($1, $2, $3)",
                                   {id_hash, member_id, text(ns(expires))});
  }

  // A session counts only while expires_ns is strictly after now. The stored hash is checked again
  // with same_hash before the member and expiry are returned.
  Result<std::optional<ConsoleSession>> console_session(const std::string& id_hash, Instant now) override {
    auto lease = readers_.take();
    auto r = run(lease.get(),
                 "SELECT member_id, expires_ns, id_hash FROM console_sessions WHERE id_hash = $1 AND expires_ns > $2",
                 {id_hash, text(ns(now))});
    if (!r) return std::unexpected(r.error());
    if (PQntuples(r->get()) == 0 || !same_hash(text_at(r->get(), 0, 2), id_hash)) {
      return std::optional<ConsoleSession>{};
    }
    return std::optional<ConsoleSession>{ConsoleSession{text_at(r->get(), 0, 0), instant(int_at(r->get(), 0, 1))}};
  }

  // Deleting an unknown session succeeds and changes nothing.
  Result<void> end_console_session(const std::string& id_hash) override {
    auto lease = pool_.take();
    if (auto r = run(lease.get(), "DELETE FROM console_sessions WHERE id_hash = $1", {id_hash}); !r) {
      return std::unexpected(r.error());
    }
    return {};
  }

  Result<Json> health() override {
    auto lease = readers_.take();
    // count(*) always returns exactly one row, so row 0 is there to read.
    auto r = run(lease.get(), "SELECT count(*) FROM members");
    if (!r) return std::unexpected(r.error());
    return Json{{"kind", "postgres"}, {"members", int_at(r->get(), 0, 0)}};
  }

 private:
  // A new row of a table of links or sessions, the table's ended rows forgotten first.
  Result<void> insert_forgetting_ended(const std::string& table, const std::string& insert,
                                       const std::vector<Param>& params) {
    // table is concatenated into the SQL, so it must be one of the fixed names passed by
    // add_console_link and add_console_session. The cutoff expires_ns <= now is the exact
    // complement of the > now test used when reading, so a row that expires exactly now counts as
    // ended in both places.
    auto lease = pool_.take();
    PGconn* c = lease.get();
    return in_transaction(c, [&]() -> Result<void> {
      if (auto r = run(c, "DELETE FROM " + table + " WHERE expires_ns <= $1", {text(ns(app_clock().now()))}); !r) {
        return std::unexpected(r.error());
      }
      if (auto r = run(c, insert, params); !r) return std::unexpected(r.error());
      return {};
    });
  }

  // One change of the list at a time (so that two cannot take one name), in a transaction;
  // `named`: the client whose name no other client may have.
  template <class T, class F>
  Result<T> change_clients(F&& body, const AgencyClient* named) {
    auto lease = pool_.take();
    PGconn* c = lease.get();
    return in_transaction(c, [&]() -> Result<T> {
      // A transaction-scoped advisory lock with this fixed key serialises all client-list changes
      // across every process using the database until commit or rollback. Its key differs from the
      // schema lock in open_postgres_store. The name check runs under this lock, so two adds with
      // one name cannot both pass.
      if (auto r = run(c, "SELECT pg_advisory_xact_lock(7402159)"); !r) return std::unexpected(r.error());
      if (named) {
        auto same = run(c, "SELECT 1 FROM clients WHERE name = $1 AND id <> $2", {named->name, named->id});
        if (!same) return std::unexpected(same.error());
        if (PQntuples(same->get()) > 0) {
          return std::unexpected(client_name_taken(named->name));
        }
      }
      return body(c);
    });
  }

  // The client an UPDATE ... RETURNING changed, with the version raised; none when it changed none.
  static Result<std::optional<AgencyClient>> changed_client(PGconn* c, Result<PgResult> updated) {
    if (!updated) return std::unexpected(updated.error());
    if (PQntuples(updated->get()) == 0) return std::optional<AgencyClient>{};
    // The version is raised only when a row actually changed.
    if (auto v = run(c, RAISE_CLIENT_VERSION); !v) return std::unexpected(v.error());
    return std::optional<AgencyClient>{client_at(updated->get(), 0)};
  }

  Pool pool_;     // the writes'
  Pool readers_;  // the reads': never waiting behind a long write batch
};

}  // namespace

Result<std::unique_ptr<ServerStore>> open_postgres_store(const std::string& conninfo, int connections) {
  // Uploads run on half as many workers as reads (which include each upload's token check).
  const int readers_wanted = std::max(1, connections);
  // Example: connections 5 gives 5 readers and 3 writers, 8 connections in all. Connections 0 or
  // less gives 1 of each.
  const int writers_wanted = (readers_wanted + 1) / 2;
  std::vector<Conn> conns;
  for (int i = 0; i < readers_wanted + writers_wanted; ++i) {
    Conn c(PQconnectdb(conninfo.c_str()));
    // PQconnectdb returns null only when it cannot allocate. Connections already opened are closed
    // by their unique_ptrs on this return.
    if (!c) return std::unexpected(std::string("PostgreSQL: out of memory"));
    if (PQstatus(c.get()) != CONNECTION_OK) return std::unexpected("PostgreSQL: " + message_of(c.get()));
    // "already exists, skipping" and the like are no news to anybody.
    PQsetNoticeProcessor(c.get(), ignore_notice, nullptr);
    conns.push_back(std::move(c));
  }
  // Two processes starting at once must not both create the tables; the lock serialises them.
  auto schema = in_transaction(conns.front().get(), [&]() -> Result<void> {
    PGconn* c = conns.front().get();
    // The lock is held until this transaction ends. It is taken on the first connection, which
    // later becomes a writer.
    if (auto r = run(c, "SELECT pg_advisory_xact_lock(7402158)"); !r) return std::unexpected(r.error());
    if (auto r = run_script(c, SCHEMA); !r) return r;
    // A store without a version has never had a list: it starts with the seed list.
    auto seeded = run(c, "SELECT 1 FROM counters WHERE name = 'clients'");
    if (!seeded) return std::unexpected(seeded.error());
    // A counter row means seeding has already happened, possibly in another process, so the seed
    // list is not inserted again.
    if (PQntuples(seeded->get()) > 0) return {};
    std::int64_t position = 0;
    // Seed clients get positions 0, 1, 2 and so on in list order. ON CONFLICT DO NOTHING leaves
    // alone any client that already has the same id.
    for (const AgencyClient& client : seed_client_list()) {
      auto r = run(c,
                   "INSERT INTO clients (id, position, name, color, keywords, urls, archived) "
                   "VALUES ($1, $2, $3, $4, $5, $6, false) ON CONFLICT (id) DO NOTHING",
                   {client.id, text(position++), client.name, client.color, string_list_text(client.keywords),
                    string_list_text(client.urls)});
      if (!r) return std::unexpected(r.error());
    }
    // This creates the version counter at 1, which marks the store as seeded for later opens.
    if (auto r = run(c, RAISE_CLIENT_VERSION); !r) return std::unexpected(r.error());
    return {};
  });
  if (!schema) return std::unexpected("PostgreSQL: " + schema.error());
  // The first writers_wanted connections become writers, including the one that ran the schema.
  // The rest move to readers, and the resize drops the moved-from empty handles. With 8
  // connections and 3 writers, indices 0 to 2 write and 3 to 7 read.
  std::vector<Conn> readers(std::make_move_iterator(conns.begin() + writers_wanted),
                            std::make_move_iterator(conns.end()));
  conns.resize(static_cast<std::size_t>(writers_wanted));
  return std::unique_ptr<ServerStore>(new PostgresStore(std::move(conns), std::move(readers)));
}

}  // namespace orbanel::server
