// Members: a name, a role, the hash of their device token, and what their device last said.
#include "core/base/clock.h"
#include "sql_store.h"
#include "tokens.h"

namespace orbanel::server::store {

Member read_member(const Row& row) {
  return Member{row.text(0), row.text(1),          row.text(2),         row.optional_instant(3),
                row.flag(4), row.optional_text(5), row.optional_text(6)};
}

namespace {

std::string member_name_taken(const std::string& name) {
  return "a member named \"" + name + "\" already holds a token; revoke it first";
}

const std::string SELECT_MEMBERS = std::string("SELECT ") + MEMBER_COLUMNS + " FROM members";
const std::string SELECT_MEMBERS_AND_HASH = std::string("SELECT ") + MEMBER_COLUMNS + ", token_hash FROM members";

}  // namespace

// Each step is one statement that either changes the row it needs or nothing, so that two
// administrators adding the same name at once (in one process or several) cannot both succeed:
// the second finds the token already given back, or the name already inserted.
StoreResult<Member> SqlStore::add_member(const std::string& name, const std::string& role,
                                         const std::string& token_hash) {
  auto added = write([&](Db& db) -> Result<std::optional<Member>> {
    auto again = db.one(std::string("UPDATE members SET role = ?2, token_hash = ?3 WHERE name = ?1 AND token_hash IS "
                                    "NULL RETURNING ") +
                            MEMBER_COLUMNS,
                        {name, role, token_hash}, read_member);
    if (!again || *again) return again;
    Member m{new_member_id(), name, role, std::nullopt, false, std::nullopt, std::nullopt};
    auto inserted = db.run(
        "INSERT INTO members (id, name, role, token_hash, created_ns) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (name) DO NOTHING",
        {m.id, name, role, token_hash, app_clock().now()});
    if (!inserted) return std::unexpected(inserted.error());
    if (*inserted == 0) return std::nullopt;
    return m;
  });
  if (!added) return failed(added.error());
  if (!*added) return refused(StoreRefusal::name_taken, member_name_taken(name));
  return **added;
}

Result<bool> SqlStore::revoke_member(const std::string& name) {
  return write([&](Db& db) -> Result<bool> {
    auto revoked = db.run("UPDATE members SET token_hash = NULL WHERE name = ?1 AND token_hash IS NOT NULL", {name});
    if (!revoked) return std::unexpected(revoked.error());
    return *revoked > 0;
  });
}

Result<std::vector<Member>> SqlStore::members() {
  return read([&](Db& db) { return db.all(SELECT_MEMBERS + " ORDER BY name", {}, read_member); });
}

Result<std::optional<Member>> SqlStore::member_by_token_hash(const std::string& hash) {
  return read([&](Db& db) -> Result<std::optional<Member>> {
    // The index finds the row; the comparison that decides takes the same time wherever the
    // hashes differ.
    return db.one_if(SELECT_MEMBERS_AND_HASH + " WHERE token_hash = ?1", {hash},
                     [&](const Row& row) -> std::optional<Member> {
                       if (!same_hash(row.text_view(MEMBER_COLUMN_COUNT), hash)) return std::nullopt;
                       return read_member(row);
                     });
  });
}

Result<std::optional<Member>> SqlStore::member_by_id(const std::string& member_id) {
  return read([&](Db& db) { return db.one(SELECT_MEMBERS + " WHERE id = ?1", {member_id}, read_member); });
}

Result<void> SqlStore::record_contact(const std::string& member_id, Instant at,
                                      const std::optional<DeviceInfo>& device) {
  return write([&](Db& db) {
    if (!device) return db.exec("UPDATE members SET last_seen_ns = ?2 WHERE id = ?1", {member_id, at});
    return db.exec("UPDATE members SET last_seen_ns = ?2, app_version = ?3, os_version = ?4 WHERE id = ?1",
                   {member_id, at, stored_text(device->app_version), stored_text(device->os_version)});
  });
}

Result<Json> SqlStore::health() {
  return read([&](Db& db) -> Result<Json> {
    auto count = db.one("SELECT count(*) FROM members", {}, [](const Row& row) { return row.int64(0); });
    if (!count) return std::unexpected(count.error());
    return Json{{"kind", driver_->dialect() == Dialect::sqlite ? "sqlite" : "postgres"},
                {"members", count->value_or(0)}};
  });
}

}  // namespace orbanel::server::store
