#include "core/store/store_internal.h"

namespace orbanel {

using sqlite::Statement;

Result<void> put_setting(sqlite3* db, const char* key, const std::string& value) {
  auto stmt = Statement::prepare(db, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, key).bind(2, value);
  return stmt->run();
}

Result<std::optional<std::string>> read_setting(sqlite3* db, const char* key) {
  auto stmt = Statement::prepare(db, "SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return stmt->text(0);
}

Result<void> delete_setting(sqlite3* db, const char* key) {
  auto stmt = Statement::prepare(db, "DELETE FROM settings WHERE key = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, key);
  return stmt->run();
}

namespace {

constexpr const char* PAUSE_END_KEY = "pause_end";
constexpr const char* UPLOAD_POLICY_KEY = "upload_policy";

}  // namespace

Result<std::optional<Instant>> Store::pause_end() {
  auto text = impl_->with_connection([](sqlite3* db) { return read_setting(db, PAUSE_END_KEY); });
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  // A row that is no instant is no pause: tracking goes on rather than staying off for good.
  const auto parsed = parse_rfc3339(**text);
  if (!parsed) return std::nullopt;
  return parsed->utc;
}

Result<void> Store::set_pause_end(std::optional<Instant> end) {
  return impl_->with_connection([&](sqlite3* db) {
    return end ? put_setting(db, PAUSE_END_KEY, to_stored(*end)) : delete_setting(db, PAUSE_END_KEY);
  });
}

Result<UploadPolicy> Store::upload_policy() {
  auto text = impl_->with_connection([](sqlite3* db) { return read_setting(db, UPLOAD_POLICY_KEY); });
  if (!text) return std::unexpected(text.error());
  // Unknown text is read as the narrowest policy: a name from a newer server that this build
  // does not know must not send more than the agency asked for.
  if (!*text) return UploadPolicy::full_titles;
  return upload_policy_from_name(**text).value_or(UploadPolicy::nothing);
}

Result<void> Store::set_upload_policy(UploadPolicy policy) {
  return impl_->with_connection(
      [&](sqlite3* db) { return put_setting(db, UPLOAD_POLICY_KEY, std::string(upload_policy_name(policy))); });
}

}  // namespace orbanel
