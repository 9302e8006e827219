// The SQLite layer on its own, on real databases: transactions that roll back unless committed,
// parameters that stay data whatever they hold, the row loop, and errors that carry SQLite's
// own message.
#include "core/store/sqlite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/files.h"

namespace orbanel::sqlite {
namespace {

Connection open_memory() {
  auto db = open(":memory:");
  EXPECT_TRUE(db) << db.error();
  return std::move(*db);
}

// The single integer the query yields, or -1 when it fails.
std::int64_t count(sqlite3* db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return -1;
  auto row = stmt->step();
  return row && *row ? stmt->int64(0) : -1;
}

// Whether `sql` prepares, with SQLite's message when it does not.
Result<void> prepared(sqlite3* db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return std::unexpected(stmt.error());
  return {};
}

// Each row gets a new in-memory database, so an insert kept by one row can never show up in the
// count of another.
TEST(SqliteTransaction, WritesStayOnlyWhenCommitted) {
  struct Row {
    const char* name;
    // Runs inside the transaction after the insert; what it leaves in `open` decides the end.
    std::function<void(std::optional<Transaction>& open)> end;
    // The rows in t once the transaction object is gone: 1 when the insert survived, 0 when it was
    // rolled back.
    std::int64_t rows_after;
  } rows[] = {
      {"committed", [](auto& t) { ASSERT_TRUE(t->commit()); }, 1},
      {"committed twice: the second is a no-op",
       [](auto& t) {
         ASSERT_TRUE(t->commit());
         ASSERT_TRUE(t->commit());
       },
       1},
      {"dropped uncommitted", [](auto& t) { t.reset(); }, 0},
      {"left by an early return", [](auto&) {}, 0},
      {"moved away and committed there",
       [](auto& t) {
         // The move hands the open SQL transaction to moved, so the rollback or commit belongs to
         // moved from here on, whatever happens to the emptied original.
         Transaction moved = std::move(*t);
         t.reset();  // the moved-from one must not roll anything back
         ASSERT_TRUE(moved.commit());
       },
       1},
      {"moved away and dropped there", [](auto& t) { Transaction moved = std::move(*t); }, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto db = open_memory();
    ASSERT_TRUE(exec(db.get(), "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
    {
      auto begun = Transaction::begin(db.get());
      ASSERT_TRUE(begun) << begun.error();
      // Kept in an optional so that a row's end can destroy the transaction early with reset(), or
      // leave it alive for the closing brace to destroy.
      std::optional<Transaction> open(std::move(*begun));
      ASSERT_TRUE(exec(db.get(), "INSERT INTO t (name) VALUES ('a')"));
      // A transaction the row left alive is destroyed at the brace below, before the count runs.
      // The early-return row and the moved-and-dropped row rely on this.
      row.end(open);
    }
    // count() returns -1 when the query itself fails, so a broken connection cannot pass for
    // either 0 or 1.
    EXPECT_EQ(count(db.get(), "SELECT count(*) FROM t"), row.rows_after);
    // Whatever happened, no transaction is left open on the connection.
    auto next = Transaction::begin(db.get());
    EXPECT_TRUE(next) << next.error();
  }
}

// A deferred foreign key makes COMMIT itself fail. This checks that the failure comes back as
// text, that the insert is gone afterwards, and that no transaction is left open.
TEST(SqliteTransaction, AFailedCommitReportsSqlitesMessageAndRollsBack) {
  auto db = open_memory();
  ASSERT_TRUE(exec(db.get(),
                   "PRAGMA foreign_keys = ON;"
                   "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                   "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  {
    auto t = Transaction::begin(db.get());
    ASSERT_TRUE(t);
    // Accepted for now: the deferred check runs at COMMIT.
    ASSERT_TRUE(exec(db.get(), "INSERT INTO child VALUES (42)"));
    // Child 42 has no parent row, so the deferred check fails here rather than at the insert
    // above.
    auto committed = t->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(count(db.get(), "SELECT count(*) FROM child"), 0);
  EXPECT_TRUE(Transaction::begin(db.get())) << "the failed transaction was left open";
}

// Two connections to the same file are needed, because each connection to an in-memory database
// has its own private database.
TEST(SqliteTransaction, RefusalsToBeginCarrySqlitesMessage) {
  test::TempDir dir;
  const std::string file = (dir.path() / "shared.db").string();
  auto first = open(file);
  auto second = open(file);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(exec(first->get(), "CREATE TABLE t (x)"));

  {
    auto outer = Transaction::begin(first->get());
    ASSERT_TRUE(outer);
    // SQLite has no nested BEGIN, so a second begin on the same connection fails while outer is
    // still open.
    auto nested = Transaction::begin(first->get());
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "cannot start a transaction within a transaction");
  }
  // One writer at a time: a second connection cannot take the write lock while the first holds it.
  auto writer = Transaction::begin_immediate(first->get());
  ASSERT_TRUE(writer) << writer.error();
  auto blocked = Transaction::begin_immediate(second->get());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "database is locked");
}

TEST(SqliteStatement, BoundValuesArriveAsTheyWereWhateverTheyHold) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::function<void(Statement&)> bind;  // binds ?1
    const char* type;                      // SQLite's typeof()
    std::string text;                      // the value read back as text, byte for byte
  } rows[] = {
      {"plain text", [](Statement& s) { s.bind(1, "plain"); }, "text", "plain"},
      {"quotes", [](Statement& s) { s.bind(1, R"(it's "quoted")"); }, "text", R"(it's "quoted")"},
      {"SQL in the text stays text", [](Statement& s) { s.bind(1, "x'); DROP TABLE t; --"); }, "text",
       "x'); DROP TABLE t; --"},
      {"embedded NUL", [](Statement& s) { s.bind(1, std::string_view("a\0b", 3)); }, "text", "a\0b"s},
      {"UTF-8", [](Statement& s) { s.bind(1, "Reunión ☕ 😀"); }, "text", "Reunión ☕ 😀"},
      {"empty text is not null", [](Statement& s) { s.bind(1, ""); }, "text", ""},
      {"optional with a value", [](Statement& s) { s.bind(1, std::optional<std::string>("set")); }, "text", "set"},
      {"optional without one", [](Statement& s) { s.bind(1, std::optional<std::string>()); }, "null", ""},
      {"null", [](Statement& s) { s.bind_null(1); }, "null", ""},
      {"largest integer", [](Statement& s) { s.bind(1, std::numeric_limits<std::int64_t>::max()); }, "integer",
       "9223372036854775807"},
      {"smallest integer", [](Statement& s) { s.bind(1, std::numeric_limits<std::int64_t>::min()); }, "integer",
       "-9223372036854775808"},
      {"int", [](Statement& s) { s.bind(1, -7); }, "integer", "-7"},
      {"true", [](Statement& s) { s.bind(1, true); }, "integer", "1"},
      {"false", [](Statement& s) { s.bind(1, false); }, "integer", "0"},
      {"real", [](Statement& s) { s.bind(1, 2.5); }, "real", "2.5"},
  };
  auto db = open_memory();
  ASSERT_TRUE(exec(db.get(), "CREATE TABLE t (v)"));
  auto insert = Statement::prepare(db.get(), "INSERT INTO t (v) VALUES (?1)");
  // The three columns are SQLite's storage type, the value, and its length in bytes after a cast
  // to blob.
  auto select = Statement::prepare(db.get(), "SELECT typeof(v), v, length(CAST(v AS BLOB)) FROM t");
  // Emptying the table after each row means the select only ever sees the one value bound for the
  // current row.
  auto clear = Statement::prepare(db.get(), "DELETE FROM t");
  ASSERT_TRUE(insert && select && clear);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Stored and read back, through statements reused after reset as the store reuses its own.
    insert->reset();
    row.bind(*insert);
    ASSERT_TRUE(insert->run());
    select->reset();
    auto got = select->step();
    // got holds whether the step worked, and *got holds whether a row came out. Here the table
    // holds exactly one row.
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(select->text(0), row.type);
    EXPECT_EQ(select->text(1), row.text);
    EXPECT_EQ(select->text_view(1), row.text);
    // The null rows read back as empty text, which matches their expected text of "".
    EXPECT_EQ(select->is_null(1), row.type == std::string("null"));
    EXPECT_EQ(select->optional_text(1), row.type == std::string("null") ? std::nullopt : std::optional(row.text));
    if (row.type != std::string("null")) {
      // length(CAST(v AS BLOB)) counts bytes, not characters. The embedded-NUL row must therefore
      // read 3, and the UTF-8 row its full byte count, so a text read that stopped early would
      // fail this check.
      EXPECT_EQ(select->int64(2), static_cast<std::int64_t>(row.text.size()));
    }
    if (row.type == std::string("integer")) {
      // Both ends of the 64-bit range must come back exactly, which a round trip through double
      // could not give.
      EXPECT_EQ(select->int64(1), std::stoll(row.text));
    }
    if (row.type == std::string("real")) {
      // 2.5 is exact in binary, so comparing the two doubles for equality is meaningful here.
      EXPECT_EQ(select->real(1), std::stod(row.text));
    }
    clear->reset();
    ASSERT_TRUE(clear->run());
  }
  // The DROP TABLE written inside the bound text was stored as text and never run.
  EXPECT_EQ(count(db.get(), "SELECT count(*) FROM sqlite_master WHERE name = 't'"), 1) << "the table is still there";
}

TEST(SqliteStatement, ErrorsCarrySqlitesOwnMessage) {
  struct Row {
    const char* name;
    std::function<Result<void>(sqlite3*)> act;
    std::string error;
  } rows[] = {
      {"syntax", [](sqlite3* db) { return prepared(db, "SELEC 1"); }, R"(near "SELEC": syntax error)"},
      {"unknown table", [](sqlite3* db) { return prepared(db, "SELECT * FROM nowhere"); }, "no such table: nowhere"},
      {"schema batch", [](sqlite3* db) { return exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY)"); },
       "table t already exists"},
      {"unique key",
       [](sqlite3* db) -> Result<void> {
         // Id 1 already holds the row inserted by the setup below, so this insert breaks the
         // primary key.
         auto s = Statement::prepare(db, "INSERT INTO t (id, name) VALUES (1, 'again')");
         if (!s) return std::unexpected(s.error());
         return s->run();
       },
       "UNIQUE constraint failed: t.id"},
      {"not null",
       [](sqlite3* db) -> Result<void> {
         auto s = Statement::prepare(db, "INSERT INTO t (id, name) VALUES (2, ?1)");
         if (!s) return std::unexpected(s.error());
         // bind_null returns the statement, so run() chains onto it. The NULL reaches the NOT NULL
         // column and the insert fails.
         return s->bind_null(1).run();
       },
       "NOT NULL constraint failed: t.name"},
      {"a parameter that does not exist",
       [](sqlite3* db) -> Result<void> {
         auto s = Statement::prepare(db, "SELECT ?1");
         if (!s) return std::unexpected(s.error());
         // Binding the absent ?2 fails, but run() is still called. This row expects run() to
         // report that earlier bind error with SQLite's range message.
         return s->bind(1, "fine").bind(2, "one too many").run();
       },
       "column index out of range"},
  };
  auto db = open_memory();
  ASSERT_TRUE(exec(db.get(),
                   "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                   "INSERT INTO t VALUES (1, 'first')"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = row.act(db.get());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), row.error);
  }
  EXPECT_EQ(count(db.get(), "SELECT count(*) FROM t"), 1) << "nothing was written by a failed statement";

  // The parent folder does not exist, so SQLite can neither open nor create the file.
  auto nowhere = open("/nonexistent-folder/tracker.db");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "unable to open database file");
}

TEST(SqliteStatement, ResetForgetsABindErrorSoTheStatementCanBeUsedAgain) {
  auto db = open_memory();
  auto s = Statement::prepare(db.get(), "SELECT ?1");
  ASSERT_TRUE(s);
  // Index 5 is past the statement's single parameter. The failure is not returned here; it stays
  // on the statement and shows up at the next step.
  s->bind(5, "out of range");
  EXPECT_FALSE(s->step());
  // Only after this reset does a valid bind on the same statement lead to a successful step.
  s->reset();
  s->bind(1, "again");
  auto row = s->step();
  ASSERT_TRUE(row && *row) << (row ? "" : row.error());
  EXPECT_EQ(s->text(0), "again");
}

TEST(SqliteRows, ForEachRowVisitsEveryRowInOrderAndStopsAtTheFirstError) {
  struct Row {
    const char* name;
    const char* sql;
    std::vector<std::int64_t> seen;
    std::optional<std::string> error;
  } rows[] = {
      {"every row, in order", "SELECT x FROM seq ORDER BY x", {1, 2, 3, 4}, std::nullopt},
      {"no rows", "SELECT x FROM seq WHERE x > 10", {}, std::nullopt},
      // abs() of the smallest integer overflows: the third row fails as it is stepped to.
      {"an error in the third row",
       "SELECT CASE WHEN x < 3 THEN x ELSE abs(x - x - 9223372036854775807 - 1) END FROM seq ORDER BY x",
       {1, 2},
       "integer overflow"},
  };
  auto db = open_memory();
  // x is the row id, so rows come in its order as they are stepped to, without sorting them all first.
  ASSERT_TRUE(exec(db.get(), "CREATE TABLE seq (x INTEGER PRIMARY KEY); INSERT INTO seq VALUES (3), (1), (4), (2)"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto stmt = Statement::prepare(db.get(), row.sql);
    ASSERT_TRUE(stmt) << stmt.error();
    std::vector<std::int64_t> seen;
    // The callback sees the statement sitting on each row in turn. Rows before a failing one are
    // still delivered, as the expected seen list of the error case shows.
    auto done = for_each_row(*stmt, [&](const Statement& r) { seen.push_back(r.int64(0)); });
    EXPECT_EQ(seen, row.seen);
    if (row.error) {
      // The error text is SQLite's own message for the step that failed.
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), *row.error);
    } else {
      EXPECT_TRUE(done) << done.error();
    }
  }
}

TEST(SqliteRows, PlaceholdersMakeAnInListBoundOneValueEach) {
  // Marks are joined by commas with none at either end, so zero marks give "" and three give two
  // commas.
  EXPECT_EQ(placeholders(0), "");
  EXPECT_EQ(placeholders(1), "?");
  EXPECT_EQ(placeholders(3), "?,?,?");

  auto db = open_memory();
  // The doubled quote is SQL's escape for one apostrophe, so the stored value is it's.
  ASSERT_TRUE(exec(db.get(), "CREATE TABLE seq (x TEXT); INSERT INTO seq VALUES ('a'), ('b'), ('c'), ('it''s')"));
  const std::vector<std::string> wanted = {"c", "it's", "a"};
  auto stmt = Statement::prepare(db.get(),
                                 "SELECT x FROM seq WHERE x IN (" + placeholders(wanted.size()) + ") ORDER BY x");
  ASSERT_TRUE(stmt);
  // Anonymous ? marks are numbered 1, 2, 3 from the left, so the i-th wanted value binds at i + 1.
  for (std::size_t i = 0; i < wanted.size(); ++i) stmt->bind(static_cast<int>(i + 1), wanted[i]);
  std::vector<std::string> seen;
  ASSERT_TRUE(for_each_row(*stmt, [&](const Statement& r) { seen.push_back(r.text(0)); }));
  // The order of the result comes from ORDER BY x, not from the order of wanted.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c", "it's"}));
}

}  // namespace
}  // namespace orbanel::sqlite
