/*
 * Wraps SQLite's C API: a connection owned by a closer, one-shot SQL, prepared statements and
 * transactions. A statement records the first failed bind and reports it from the next step, so a
 * chain of binds needs no checks. Callers bind, then step, run or loop with for_each_row, and
 * reset before binding again. A transaction rolls back in its destructor unless commit succeeded.
 */
#include "core/store/sqlite.h"

#include <sqlite3.h>

namespace orbanel::sqlite {

void ConnectionCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

Result<Connection> open(const std::string& path) {
  sqlite3* raw = nullptr;
  // One connection serves the whole process behind the store's own mutex, so SQLite's locking
  // is not needed.
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // Wrapped before the check: SQLite may return a handle even when opening fails, and it must
  // still be closed.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    // Without a handle there is no connection message, so the result code's generic text is used.
    return std::unexpected(raw ? std::string(sqlite3_errmsg(raw)) : std::string(sqlite3_errstr(rc)));
  }
  return conn;
}

Result<void> exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // SQLite may leave err null; the connection's message then stands in, and freeing a null err
    // does nothing.
    std::string message = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return std::unexpected(message);
  }
  return {};
}

std::int64_t changes(sqlite3* db) { return sqlite3_changes64(db); }

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    // Finalizing a null statement does nothing, so this is harmless when prepare left none.
    sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db)));
  }
  return Statement(db, stmt);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note_bind(int rc) {
  // Only the first failure is kept; later binds still run, and step refuses to run the statement.
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away after the
  // bind.
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  note_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind stops here without stepping, so no half-bound statement runs.
  if (bind_error_ != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(bind_error_)));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

Result<void> Statement::run() {
  // Any rows are stepped past and dropped.
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

void Statement::reset() {
  // Clearing bindings and the recorded error lets a statement reused in a loop start fresh;
  // unbound parameters are then NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_ = SQLITE_OK;
}

std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The text pointer is fetched before the byte count so the length matches the converted text; a
  // NULL column gives an empty string.
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::string_view Statement::text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  // For example, n = 3 gives "?,?,?"; n = 0 gives an empty string.
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

Result<Transaction> Transaction::begin(sqlite3* db) {
  if (auto r = exec(db, "BEGIN"); !r) return std::unexpected(r.error());
  return Transaction(db);
}

Result<Transaction> Transaction::begin_immediate(sqlite3* db) {
  if (auto r = exec(db, "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // A rollback failure is ignored, since a destructor cannot report it.
  if (db_) (void)exec(db_, "ROLLBACK");
}

Result<void> Transaction::commit() {
  // Committing twice, or after a move, succeeds and does nothing.
  if (!db_) return {};
  auto r = exec(db_, "COMMIT");
  // A failed COMMIT leaves the transaction open; the destructor then rolls it back.
  if (r) db_ = nullptr;
  return r;
}

}  // namespace orbanel::sqlite
