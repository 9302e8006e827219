// The default store's database: one SQLite file in the data directory. One connection writes,
// behind a mutex; a few others only read. The command-line tools open the same file from another
// process, which WAL mode and a busy timeout make safe.
#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <variant>

#include "core/store/sqlite.h"
#include "driver.h"
#include "pool.h"

namespace orbanel::server::store {
namespace {

using sqlite::Statement;

class SqliteRow final : public Row {
 public:
  explicit SqliteRow(const Statement& stmt) : stmt_(stmt) {}
  bool is_null(int col) const override { return stmt_.is_null(col); }
  std::string_view text_view(int col) const override { return stmt_.text_view(col); }
  std::int64_t int64(int col) const override { return stmt_.int64(col); }
  double real(int col) const override {
    return stmt_.is_null(col) ? std::numeric_limits<double>::quiet_NaN() : stmt_.real(col);
  }
  bool flag(int col) const override { return stmt_.int64(col) != 0; }

 private:
  const Statement& stmt_;
};

class SqliteDb final : public Db {
 public:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  using Db::run;

  Result<std::int64_t> run(std::string_view sql, Values params) override {
    auto stmt = bound(sql, params);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto r = stmt->run(); !r) return std::unexpected(r.error());
    return sqlite::changes(db_);
  }

  Result<void> each(std::string_view sql, Values params, const OnRow& on_row) override {
    auto stmt = bound(sql, params);
    if (!stmt) return std::unexpected(stmt.error());
    const SqliteRow row(*stmt);
    return sqlite::for_each_row(*stmt, [&](const Statement&) { on_row(row); });
  }

  Result<void> script(const char* sql) override { return sqlite::exec(db_, sql); }

 private:
  Result<Statement> bound(std::string_view sql, Values params) {
    auto stmt = Statement::prepare(db_, sql);
    if (!stmt) return stmt;
    int index = 1;
    for (const Value& p : params) {
      std::visit(
          [&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
              stmt->bind_null(index);
            } else {
              stmt->bind(index, v);
            }
          },
          p.held());
      ++index;
    }
    return stmt;
  }

  sqlite3* db_;
};

class SqliteDriver final : public Driver {
 public:
  SqliteDriver(sqlite::Connection writer, std::vector<sqlite::Connection> readers)
      : writer_(std::move(writer)), readers_(std::move(readers)) {}

  Dialect dialect() const override { return Dialect::sqlite; }

  // In WAL mode the readers see the last committed state while the writer works, so a team
  // summary never waits for an upload.
  Result<void> read(const Body& body, bool snapshot) override {
    return readers_.with([&](sqlite3* db) -> Result<void> {
      SqliteDb conn(db);
      if (!snapshot) return body(conn);
      // A read transaction keeps the state its first read saw until it ends.
      auto transaction = sqlite::Transaction::begin(db);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto r = body(conn); !r) return r;
      return transaction->commit();
    });
  }

  // IMMEDIATE, because the tools write the same file from another process: the transaction
  // waits for their lock at its start rather than failing when it first writes.
  Result<void> write(const Body& body) override {
    std::lock_guard lock(mutex_);
    auto transaction = sqlite::Transaction::begin_immediate(writer_.get());
    if (!transaction) return std::unexpected(transaction.error());
    SqliteDb conn(writer_.get());
    if (auto r = body(conn); !r) return r;
    return transaction->commit();
  }

 private:
  std::mutex mutex_;  // the writer's
  sqlite::Connection writer_;
  Pool<sqlite::Connection> readers_;
};

Result<sqlite::Connection> open_connection(const std::string& path) {
  auto conn = sqlite::open(path);
  if (!conn) return conn;
  sqlite3_busy_timeout(conn->get(), 5000);
  return conn;
}

}  // namespace

Result<std::unique_ptr<Driver>> open_sqlite_driver(const std::string& path, int readers) {
  auto writer = open_connection(path);
  if (!writer) return std::unexpected(writer.error());
  // WAL: readers never block the writer nor it them; NORMAL sync keeps a commit to one write of
  // the log, durable across a crash of the program (not of the machine's power).
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    if (auto r = sqlite::exec(writer->get(), pragma); !r) return std::unexpected(r.error());
  }
  std::vector<sqlite::Connection> reading;
  for (int i = 0; i < std::max(1, readers); ++i) {
    auto r = open_connection(path);
    if (!r) return std::unexpected(r.error());
    reading.push_back(std::move(*r));
  }
  return std::make_unique<SqliteDriver>(std::move(*writer), std::move(reading));
}

}  // namespace orbanel::server::store
