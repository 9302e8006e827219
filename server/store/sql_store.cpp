/*
 * Opens a driver of either database, prepares its schema and wraps it in the SQL store, so a
 * caller gets a store only once its tables are in place.
 */
#include "sql_store.h"

namespace orbanel::server {
namespace {

Result<std::unique_ptr<ServerStore>> store_on(Result<std::unique_ptr<store::Driver>> driver) {
  if (!driver) return std::unexpected(driver.error());
  if (auto r = store::prepare_schema(**driver); !r) return std::unexpected(r.error());
  return std::make_unique<store::SqlStore>(std::move(*driver));
}

}  // namespace

Result<std::unique_ptr<ServerStore>> open_sqlite_store(const std::string& path, int readers) {
  return store_on(store::open_sqlite_driver(path, readers));
}

Result<std::unique_ptr<ServerStore>> open_postgres_store(const std::string& conninfo, int connections) {
  auto store = store_on(store::open_postgres_driver(conninfo, connections));
  // Every failure reads with the PostgreSQL prefix exactly once: errors that already begin with it
  // pass unchanged.
  if (!store && !store.error().starts_with("PostgreSQL: ")) return std::unexpected("PostgreSQL: " + store.error());
  return store;
}

}  // namespace orbanel::server
