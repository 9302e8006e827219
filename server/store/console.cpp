// The console's sign-in links and sessions, kept only as hashes of their secrets.
#include "core/base/clock.h"
#include "sql_store.h"
#include "tokens.h"

namespace orbanel::server::store {
namespace {

// A new row of a table of links or sessions, the table's ended rows forgotten first.
Result<void> insert_forgetting_ended(Db& db, const std::string& table, std::string_view insert,
                                     std::initializer_list<Value> params) {
  // Ended rows are deleted in the same transaction as the insert, so the table grows only by live
  // rows. A row whose expiry equals the clock's now counts as ended. The table name is pasted into
  // the SQL text, and the two callers pass only fixed names.
  if (auto r = db.exec("DELETE FROM " + table + " WHERE expires_ns <= ?1", {app_clock().now()}); !r) return r;
  return db.exec(insert, params);
}

}  // namespace

Result<void> SqlStore::add_console_link(const std::string& secret_hash, const std::string& member_id, Instant expires) {
  return write([&](Db& db) {
    return insert_forgetting_ended(
        db, "console_links",
        "INSERT INTO console_links (secret_hash, member_id, expires_ns, used) VALUES (?1, ?2, ?3, false)",
        {secret_hash, member_id, expires});
  });
}

Result<std::optional<std::string>> SqlStore::take_console_link(const std::string& secret_hash, Instant now) {
  return write([&](Db& db) -> Result<std::optional<std::string>> {
    // One statement both marks the link used and returns its member, so a link can be taken at
    // most once: a second take finds `used` already true and gets no row. An unknown or expired
    // hash also gets no row.
    auto member = db.one_if(
        "UPDATE console_links SET used = true WHERE secret_hash = ?1 AND NOT used AND expires_ns > ?2 "
        "RETURNING member_id, secret_hash",
        {secret_hash, now}, [&](const Row& row) -> std::optional<std::string> {
          // The returned hash is compared again with `same_hash` before the member is given out;
          // on a mismatch the reader gives none, as if no row had matched.
          if (!same_hash(row.text_view(1), secret_hash)) return std::nullopt;
          return row.text(0);
        });
    return member;
  });
}

Result<void> SqlStore::add_console_session(const std::string& id_hash, const std::string& member_id, Instant expires) {
  return write([&](Db& db) {
    return insert_forgetting_ended(db, "console_sessions",
                                   "INSERT INTO console_sessions (id_hash, member_id, expires_ns) VALUES (?1, ?2, ?3)",
                                   {id_hash, member_id, expires});
  });
}

Result<std::optional<ConsoleSession>> SqlStore::console_session(const std::string& id_hash, Instant now) {
  return read([&](Db& db) -> Result<std::optional<ConsoleSession>> {
    // Ended sessions are deleted only when a new session is added, so this expiry filter is what
    // hides them in the meantime.
    auto session = db.one_if(
        "SELECT member_id, expires_ns, id_hash FROM console_sessions WHERE id_hash = ?1 AND expires_ns > ?2",
        {id_hash, now}, [&](const Row& row) -> std::optional<ConsoleSession> {
          if (!same_hash(row.text_view(2), id_hash)) return std::nullopt;
          return ConsoleSession{row.text(0), row.instant(1)};
        });
    return session;
  });
}

Result<void> SqlStore::end_console_session(const std::string& id_hash) {
  // An unknown or already deleted hash changes no row, and the call still succeeds.
  return write([&](Db& db) { return db.exec("DELETE FROM console_sessions WHERE id_hash = ?1", {id_hash}); });
}

}  // namespace orbanel::server::store
