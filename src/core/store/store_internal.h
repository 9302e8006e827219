// What the store's own units share: the connection with its lock, and the activity row form.
// Outside src/core/store only the test support and the benchmarks include it, to reach the
// connection (`StoreAccess`) for fixtures and query plans; the programs never do.
#pragma once

#include <atomic>
#include <mutex>

#include "core/store/sqlite.h"
#include "core/store/store.h"

namespace orbanel {

struct Store::Impl {
  std::mutex mutex;
  sqlite::Connection conn;
  // The stored idle threshold, written under the lock with its row, read without it.
  std::atomic<int> idle_minutes{DEFAULT_IDLE_MINUTES};
  // Bumped after every committed change of the client list.
  std::atomic<std::uint64_t> clients_generation{0};
  // Bumped after every committed change of a list of private-window rules.
  std::atomic<std::uint64_t> private_rules_generation{0};

  // The calling pattern of every operation: hold the lock for the whole run.
  template <class F>
  auto with_connection(F&& body) {
    std::lock_guard lock(mutex);
    return body(conn.get());
  }
};

// The connection behind a store, for the store's own units and for tests that read query
// plans or count statements.
struct StoreAccess {
  static Store::Impl& impl(Store& store) { return *store.impl_; }
};

// The seventeen activity columns in record order, and the reader of one such row.
inline constexpr const char* ACTIVITY_COLUMNS =
    "id, timestamp_start, timestamp_end, duration_seconds, app_name, window_title, url, client_id, project_id, "
    "category, confidence_score, is_idle, is_meeting, synced, manually_corrected, custom_label, server_refusal";
[[nodiscard]] Activity read_activity(const sqlite::Statement& row);

// Where a client row came from (column `origin`): the built-in list, the agency's server, or
// the member on this device.
inline constexpr const char* CLIENT_FROM_SEED = "seed";
inline constexpr const char* CLIENT_FROM_AGENCY = "agency";
inline constexpr const char* CLIENT_FROM_DEVICE = "local";

// One row of the settings table, written or replaced, read (nothing when absent) or removed;
// the caller holds the lock.
[[nodiscard]] Result<void> put_setting(sqlite3* db, const char* key, const std::string& value);
[[nodiscard]] Result<std::optional<std::string>> read_setting(sqlite3* db, const char* key);
[[nodiscard]] Result<void> delete_setting(sqlite3* db, const char* key);

// The tables of the private-window rules, made when missing; run at every open.
[[nodiscard]] Result<void> create_private_rules_table(sqlite3* db);

// Every client, by name; the caller holds the lock.
[[nodiscard]] Result<std::vector<Client>> read_clients(sqlite3* db);

// The working-day record's tables (work_days.cpp), made at every open.
[[nodiscard]] Result<void> create_work_day_tables(sqlite3* db);

// One statement with its values bound as ?1, ?2, ... in order, run to the end under the lock.
template <class... Values>
[[nodiscard]] Result<void> run_edit(Store::Impl& impl, const char* sql, const Values&... values) {
  return impl.with_connection([&](sqlite3* db) -> Result<void> {
    auto stmt = sqlite::Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    int index = 0;
    (stmt->bind(++index, values), ...);
    return stmt->run();
  });
}

}  // namespace orbanel
