// The database of agencies that already run a PostgreSQL server, reached through libpq with two
// small pools of connections: one for reads, one for writes. Every value travels as a bound
// parameter.
#include <libpq-fe.h>

#include <charconv>
#include <limits>
#include <variant>

#include "driver.h"
#include "pool.h"
#include "server_store.h"

namespace orbanel::server::store {
namespace {

// These deleters make `unique_ptr` call PQfinish and PQclear on every path, early error returns
// included.
struct ConnFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnFinish>;
struct ResultClear {
  void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultClear>;

// libpq messages end in a newline, which is stripped so the message fits into the driver's own
// error texts.
std::string trimmed(std::string m) {
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

void ignore_notice(void*, const char*) {}

// A parameter as the text PostgreSQL reads it; none for NULL.
std::optional<std::string> param_text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, bool>) {
          return std::string(v ? "true" : "false");
        } else {
          char buf[64];
          // This branch covers integers and doubles. Non-finite doubles never get here, because
          // `Value` stores them as NULL.
          const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;  // shortest text that reads back exactly
          return std::string(buf, end);
        }
      },
      value.held());
}

// A row views a result it does not own. It stays valid only while `each` holds the PgResult.
class PgRow final : public Row {
 public:
  PgRow(PGresult* r, int row) : r_(r), row_(row) {}
  bool is_null(int col) const override { return PQgetisnull(r_, row_, col) != 0; }
  std::string_view text_view(int col) const override {
    return {PQgetvalue(r_, row_, col), static_cast<std::size_t>(PQgetlength(r_, row_, col))};
  }
  std::int64_t int64(int col) const override { return number<std::int64_t>(col); }
  double real(int col) const override {
    return is_null(col) ? std::numeric_limits<double>::quiet_NaN() : number<double>(col);
  }
  // The text format writes booleans as 't' or 'f'. A NULL reads as an empty value, which gives
  // false.
  bool flag(int col) const override { return PQgetvalue(r_, row_, col)[0] == 't'; }

 private:
  template <class T>
  T number(int col) const {
    T v{};
    const std::string_view s = text_view(col);
    // When the parse fails, `v` stays zero, so NULL or non-numeric text reads as 0.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  PGresult* r_;
  int row_;
};

class PgDb final : public Db {
 public:
  explicit PgDb(PGconn* conn) : conn_(conn) {}
  using Db::run;

  Result<std::int64_t> run(std::string_view sql, Values params) override {
    auto r = send(sql, params);
    if (!r) return std::unexpected(r.error());
    std::int64_t changed = 0;
    // PQcmdTuples yields an empty text for commands without a row count, such as BEGIN; the parse
    // then fails and `changed` stays 0.
    const std::string_view count = PQcmdTuples(r->get());
    std::from_chars(count.data(), count.data() + count.size(), changed);
    return changed;
  }

  Result<void> each(std::string_view sql, Values params, const OnRow& on_row) override {
    auto r = send(sql, params);
    if (!r) return std::unexpected(r.error());
    for (int i = 0; i < PQntuples(r->get()); ++i) on_row(PgRow(r->get(), i));
    return {};
  }

  Result<void> script(const char* sql) override {
    auto r = checked(PgResult(PQexec(conn_, sql)));
    if (!r) return std::unexpected(r.error());
    return {};
  }

 private:
  Result<PgResult> send(std::string_view sql, Values params) {
    std::vector<std::optional<std::string>> texts;
    texts.reserve(params.size());
    // The texts live in `texts` until PQexecParams returns, so their c_str pointers stay valid; a
    // null pointer sends NULL. Types are left to the server, and results come back as text.
    for (const Value& p : params) texts.push_back(param_text(p));
    std::vector<const char*> values;
    values.reserve(texts.size());
    for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
    const std::string text = dollar_parameters(sql);
    return checked(PgResult(PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                         nullptr, nullptr, 0)));
  }

  Result<PgResult> checked(PgResult r) {
    // A null result means the command never reached a result, for example because the connection
    // dropped.
    if (!r) return std::unexpected(trimmed(PQerrorMessage(conn_)));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      return std::unexpected(trimmed(PQresultErrorMessage(r.get())));
    }
    return r;
  }

  PGconn* conn_;
};

// The body between `begin` and COMMIT; rolled back when either fails.
Result<void> in_transaction(Db& db, const char* begin, const Driver::Body& body) {
  if (auto r = db.run(begin); !r) return std::unexpected(r.error());
  auto result = body(db);
  if (result) {
    auto committed = db.run("COMMIT");
    if (committed) return {};
    result = std::unexpected(committed.error());
  }
  (void)db.run("ROLLBACK");
  return result;
}

class PostgresDriver final : public Driver {
 public:
  PostgresDriver(std::vector<Conn> writers, std::vector<Conn> readers)
      : writers_(std::move(writers)), readers_(std::move(readers)) {}

  Dialect dialect() const override { return Dialect::postgres; }

  Result<void> read(const Body& body, bool snapshot) override {
    return lend(readers_, [&](Db& db) {
      // With `snapshot`, REPEATABLE READ makes all of the body's statements see one committed
      // state. Without it, each statement sees the latest commits on its own.
      return snapshot ? in_transaction(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", body) : body(db);
    });
  }

  Result<void> write(const Body& body) override {
    return lend(writers_, [&](Db& db) { return in_transaction(db, "BEGIN", body); });
  }

 private:
  // A broken connection is reset before it is lent out.
  static Result<void> lend(Pool<Conn>& pool, const Body& body) {
    return pool.with([&](PGconn* conn) {
      // PQreset reconnects the broken connection. If that fails too, the body's first statement
      // fails and returns libpq's error.
      if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
      PgDb db(conn);
      return body(db);
    });
  }

  Pool<Conn> writers_;
  Pool<Conn> readers_;  // never waiting behind a long write batch
};

}  // namespace

std::string dollar_parameters(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool quoted = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'') quoted = !quoted;
    // Only a `?` that is followed by a digit and outside single quotes becomes `$`. A doubled
    // quote toggles twice and stays correct. "id = ?1 AND note = '?2'" becomes "id = $1 AND note =
    // '?2'".
    const bool numbered = i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9';
    out += c == '?' && !quoted && numbered ? '$' : c;
  }
  return out;
}

Result<std::unique_ptr<Driver>> open_postgres_driver(const std::string& conninfo, int connections) {
  // Uploads run on half as many workers as reads (which include each upload's token check).
  const int readers_wanted = std::max(1, connections);
  // Writers are half the readers, rounded up: 5 connections give 5 readers and 3 writers, 8 in
  // all. 0 or fewer give 1 of each.
  const int writers_wanted = (readers_wanted + 1) / 2;
  std::vector<Conn> conns;
  for (int i = 0; i < readers_wanted + writers_wanted; ++i) {
    Conn c(PQconnectdb(conninfo.c_str()));
    if (!c) return std::unexpected(std::string("PostgreSQL: out of memory"));
    // The first connection that fails ends the opening. The connections already made are closed as
    // `conns` goes out of scope.
    if (PQstatus(c.get()) != CONNECTION_OK) return std::unexpected("PostgreSQL: " + trimmed(PQerrorMessage(c.get())));
    // "already exists, skipping" and the like are no news to anybody.
    PQsetNoticeProcessor(c.get(), ignore_notice, nullptr);
    conns.push_back(std::move(c));
  }
  // The first `writers_wanted` connections become writers and the rest become readers. After the
  // resize, `conns` keeps only the writers.
  std::vector<Conn> readers(std::make_move_iterator(conns.begin() + writers_wanted),
                            std::make_move_iterator(conns.end()));
  conns.resize(static_cast<std::size_t>(writers_wanted));
  return std::make_unique<PostgresDriver>(std::move(conns), std::move(readers));
}

}  // namespace orbanel::server::store

namespace orbanel::server {

bool conninfo_has_password(const std::string& conninfo) {
  char* err = nullptr;
  // An unparsable conninfo gives null options and so false. `err` is freed either way, since
  // PQfreemem accepts null.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  if (!options) return false;
  bool found = false;
  // Only a non-empty `password` keyword counts; an empty value does not.
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (std::string(o->keyword) == "password" && o->val && *o->val) found = true;
  }
  PQconninfoFree(options);
  return found;
}

}  // namespace orbanel::server
