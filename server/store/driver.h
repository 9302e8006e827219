// The seam under the server's store: the rules are SQL written once, with numbered parameters
// (?1, ?2, ...), and a driver runs it on its database. A driver lends a connection to one read
// or one transaction at a time; what it reads comes back as rows read by column.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "core/base/time_util.h"

namespace orbanel::server::store {

// The databases a driver speaks to. The few statements that differ between them (the schema's
// types, the set-up lock) look at this; every rule is the same text on both.
enum class Dialect { sqlite, postgres };

// A value bound to a numbered parameter: none (and a number that is not finite) is NULL, an
// instant is its nanoseconds since the epoch.
class Value {
 public:
  using Held = std::variant<std::monostate, std::string, std::int64_t, double, bool>;
  Value(std::nullopt_t) {}
  Value(std::string text) : held_(std::move(text)) {}
  Value(const char* text) : held_(std::string(text)) {}
  Value(const std::optional<std::string>& text) {
    if (text) held_ = *text;
  }
  Value(std::int64_t n) : held_(n) {}
  Value(int n) : held_(std::int64_t{n}) {}
  Value(bool b) : held_(b) {}
  Value(double d) {
    if (std::isfinite(d)) held_ = d;
  }
  Value(Instant t) : held_(std::int64_t{t.time_since_epoch().count()}) {}
  [[nodiscard]] const Held& held() const { return held_; }

 private:
  Held held_;
};

using Values = std::span<const Value>;

// One row of an answer, valid while the reader it is handed to runs.
class Row {
 public:
  virtual ~Row() = default;
  [[nodiscard]] virtual bool is_null(int col) const = 0;
  [[nodiscard]] virtual std::string_view text_view(int col) const = 0;
  [[nodiscard]] virtual std::int64_t int64(int col) const = 0;
  // NaN when NULL.
  [[nodiscard]] virtual double real(int col) const = 0;
  // A boolean column or expression, however the database writes it.
  [[nodiscard]] virtual bool flag(int col) const = 0;

  [[nodiscard]] std::string text(int col) const { return std::string(text_view(col)); }
  [[nodiscard]] std::optional<std::string> optional_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
  }
  [[nodiscard]] Instant instant(int col) const { return Instant{Nanos{int64(col)}}; }
  [[nodiscard]] std::optional<Instant> optional_instant(int col) const {
    if (is_null(col)) return std::nullopt;
    return instant(col);
  }
};

// A connection lent to one read or one transaction.
class Db {
 public:
  using OnRow = std::function<void(const Row&)>;
  virtual ~Db() = default;

  // Runs one statement; how many rows it inserted, changed or deleted.
  [[nodiscard]] virtual Result<std::int64_t> run(std::string_view sql, Values params) = 0;
  // Runs one statement and hands every row it yields to `on_row`.
  [[nodiscard]] virtual Result<void> each(std::string_view sql, Values params, const OnRow& on_row) = 0;
  // Several statements without parameters (the schema).
  [[nodiscard]] virtual Result<void> script(const char* sql) = 0;

  [[nodiscard]] Result<std::int64_t> run(std::string_view sql, std::initializer_list<Value> params = {}) {
    return run(sql, Values(params.begin(), params.size()));
  }
  // Runs one statement whose count of changed rows is of no interest.
  [[nodiscard]] Result<void> exec(std::string_view sql, Values params) {
    if (auto r = run(sql, params); !r) return std::unexpected(r.error());
    return {};
  }
  [[nodiscard]] Result<void> exec(std::string_view sql, std::initializer_list<Value> params = {}) {
    return exec(sql, Values(params.begin(), params.size()));
  }
  // Every row, each made a value by `read`.
  template <class Read>
  [[nodiscard]] auto all(std::string_view sql, Values params, Read&& read)
      -> Result<std::vector<std::invoke_result_t<Read&, const Row&>>> {
    std::vector<std::invoke_result_t<Read&, const Row&>> out;
    auto r = each(sql, params, [&](const Row& row) { out.push_back(read(row)); });
    if (!r) return std::unexpected(r.error());
    return out;
  }
  template <class Read>
  [[nodiscard]] auto all(std::string_view sql, std::initializer_list<Value> params, Read&& read) {
    return all(sql, Values(params.begin(), params.size()), std::forward<Read>(read));
  }
  // The first row made a value by `read`; none when there is no row.
  template <class Read>
  [[nodiscard]] auto one(std::string_view sql, std::initializer_list<Value> params, Read&& read)
      -> Result<std::optional<std::invoke_result_t<Read&, const Row&>>> {
    std::optional<std::invoke_result_t<Read&, const Row&>> out;
    auto r = each(sql, Values(params.begin(), params.size()), [&](const Row& row) {
      if (!out) out = read(row);
    });
    if (!r) return std::unexpected(r.error());
    return out;
  }
  // As `one`, for a reader that may turn its row down by giving none.
  template <class Read>
  [[nodiscard]] auto one_if(std::string_view sql, std::initializer_list<Value> params, Read&& read)
      -> Result<std::invoke_result_t<Read&, const Row&>> {
    auto found = one(sql, params, std::forward<Read>(read));
    if (!found) return std::unexpected(found.error());
    return found->value_or(std::nullopt);
  }
};

// A database behind a few connections. Reads use connections of their own, so that they never
// wait for a long write batch; writes are transactions, each stored whole or not at all.
class Driver {
 public:
  using Body = std::function<Result<void>(Db&)>;
  virtual ~Driver() = default;
  [[nodiscard]] virtual Dialect dialect() const = 0;
  // The body on a reading connection. `snapshot`: all its statements see one committed state.
  [[nodiscard]] virtual Result<void> read(const Body& body, bool snapshot) = 0;
  // The body in one transaction: committed when it succeeds, rolled back when it fails. The
  // transaction may have to wait for the writes of other connections and processes.
  [[nodiscard]] virtual Result<void> write(const Body& body) = 0;
};

// `readers`: how many requests may read at once beside the one that writes.
[[nodiscard]] Result<std::unique_ptr<Driver>> open_sqlite_driver(const std::string& path, int readers);
// `connections`: how many requests may read at once; half as many may write beside them.
[[nodiscard]] Result<std::unique_ptr<Driver>> open_postgres_driver(const std::string& conninfo, int connections);

// SQL with ?N parameters as libpq takes it ($N); texts in quotes are kept as they are.
[[nodiscard]] std::string dollar_parameters(std::string_view sql);

}  // namespace orbanel::server::store
