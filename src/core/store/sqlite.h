// A small RAII layer over SQLite's C API: one owner per handle, bound parameters only, a
// transaction that rolls back unless committed, and a row loop. SQLite's own header stays in
// the implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orbanel::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const noexcept;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens or creates the file; ":memory:" gives a private in-memory database.
[[nodiscard]] Result<Connection> open(const std::string& path);
// Runs SQL without parameters (schema batches, pragmas).
[[nodiscard]] Result<void> exec(sqlite3* db, const std::string& sql);
// How many rows the connection's last finished INSERT, UPDATE or DELETE changed.
[[nodiscard]] std::int64_t changes(sqlite3* db);

class Statement {
 public:
  [[nodiscard]] static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), bind_error_(other.bind_error_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_null(int index);

  // One step: true when a row is ready, false when done.
  [[nodiscard]] Result<bool> step();
  // Steps to the end, for statements without rows.
  [[nodiscard]] Result<void> run();
  void reset();

  [[nodiscard]] std::string text(int col) const;
  // Valid until the next step or reset; for values parsed on the spot.
  [[nodiscard]] std::string_view text_view(int col) const;
  [[nodiscard]] std::optional<std::string> optional_text(int col) const;
  [[nodiscard]] std::int64_t int64(int col) const;
  [[nodiscard]] double real(int col) const;
  [[nodiscard]] bool is_null(int col) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_error_ = 0;
};

// Calls `on_row(stmt)` for every row the statement yields; stops at the first error.
template <class OnRow>
[[nodiscard]] Result<void> for_each_row(Statement& stmt, OnRow&& on_row) {
  for (;;) {
    auto more = stmt.step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    on_row(stmt);
  }
}

// "?,?,?" with `n` placeholders, for IN lists bound one value each.
[[nodiscard]] std::string placeholders(std::size_t n);

// BEGIN on creation; rolls back when it goes away uncommitted, so an early return or an error
// leaves the database as it was.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(sqlite3* db);
  // Takes the write lock at once (BEGIN IMMEDIATE): for a transaction that reads before it
  // writes while another process may write the same file. A deferred one would then fail when
  // it turns into a writer, where this one waits for the busy timeout instead.
  [[nodiscard]] static Result<Transaction> begin_immediate(sqlite3* db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  [[nodiscard]] Result<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // null once committed or moved from
};

}  // namespace orbanel::sqlite
