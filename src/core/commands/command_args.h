// Reading a command's arguments from its JSON object by camelCase key. A missing argument or
// one of the wrong type or range is refused with a text naming the command and the argument,
// before the command runs. A body reads all of its arguments in one call:
//
//   const auto args = read_args(in, arg::text{"id"}, arg::integer{"duration", 0, MAX});
//   if (!args) return std::unexpected(args.error());
//   const auto& [id, duration] = *args;
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"

namespace orbanel {

class Platform;
class Store;

// One call as its body sees it: the command's name (for error texts), its JSON object, the
// store it works on and the platform it probes. Anything but an object reads as an object without keys.
struct CommandArgs {
  std::string_view command;
  const Json& args;
  Store* store = nullptr;        // the process's store the command works on
  Platform* platform = nullptr;  // the process's platform the command probes
};

[[nodiscard]] Result<std::string> arg_text(const CommandArgs& in, std::string_view key);
// A string, or nothing when the argument is null or missing.
[[nodiscard]] Result<std::optional<std::string>> arg_text_or_null(const CommandArgs& in, std::string_view key);
[[nodiscard]] Result<bool> arg_bool(const CommandArgs& in, std::string_view key);
// A JSON integer (not a float, not a bool) within [min, max].
[[nodiscard]] Result<std::int64_t> arg_int(const CommandArgs& in, std::string_view key, std::int64_t min,
                                           std::int64_t max);
[[nodiscard]] Result<std::uint64_t> arg_uint(const CommandArgs& in, std::string_view key,
                                             std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
[[nodiscard]] Result<std::vector<std::string>> arg_text_list(const CommandArgs& in, std::string_view key);
// The argument's JSON value itself, of whatever type, for records read by their own module.
[[nodiscard]] Result<const Json*> arg_value(const CommandArgs& in, std::string_view key);

// The kinds of argument `read_args` reads, each by its key, with the rule of the matching arg_ function.
namespace arg {

struct text {
  using type = std::string;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_text(in, key); }
};

// A string, or nothing when the argument is null or missing.
struct text_or_null {
  using type = std::optional<std::string>;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_text_or_null(in, key); }
};

// A string or null, where the key itself must be there: null is a value the caller chose, a
// missing key is a mistake.
struct nullable_text {
  using type = std::optional<std::string>;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const {
    if (auto given = arg_value(in, key); !given) return std::unexpected(given.error());
    return arg_text_or_null(in, key);
  }
};

struct boolean {
  using type = bool;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_bool(in, key); }
};

struct integer {
  using type = std::int64_t;
  std::string_view key;
  std::int64_t min;
  std::int64_t max;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_int(in, key, min, max); }
};

// An integer within [min, max], or nothing when the argument is null or missing.
struct integer_or_null {
  using type = std::optional<std::int64_t>;
  std::string_view key;
  std::int64_t min;
  std::int64_t max;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const {
    if (auto given = arg_value(in, key); !given || (*given)->is_null()) return std::nullopt;
    auto n = arg_int(in, key, min, max);
    if (!n) return std::unexpected(n.error());
    return *n;
  }
};

struct uinteger {
  using type = std::uint64_t;
  std::string_view key;
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_uint(in, key, max); }
};

struct text_list {
  using type = std::vector<std::string>;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_text_list(in, key); }
};

struct value {
  using type = const Json*;
  std::string_view key;
  [[nodiscard]] Result<type> read(const CommandArgs& in) const { return arg_value(in, key); }
};

}  // namespace arg

// Reads every argument in the order given: all their values, or the refusal of the first one
// that is wrong (the later ones are not read).
template <class... Kinds>
[[nodiscard]] Result<std::tuple<typename Kinds::type...>> read_args(const CommandArgs& in, const Kinds&... kinds) {
  std::optional<std::string> refusal;
  const auto read_one = [&](const auto& kind) {
    std::optional<typename std::remove_cvref_t<decltype(kind)>::type> out;
    if (refusal) return out;
    auto r = kind.read(in);
    if (r) out = std::move(*r);
    else refusal = std::move(r.error());
    return out;
  };
  // A braced list runs its elements left to right, so the first refusal is the first argument's.
  std::tuple<std::optional<typename Kinds::type>...> read{read_one(kinds)...};
  if (refusal) return std::unexpected(std::move(*refusal));
  return std::apply([](auto&... v) { return std::tuple<typename Kinds::type...>(std::move(*v)...); }, read);
}

// The refusal text for argument `key` of the call: "command <name>: argument "<key>" <problem>".
[[nodiscard]] std::string arg_error(const CommandArgs& in, std::string_view key, std::string_view problem);

// `text` as a quoted JSON string, so that any bytes (a command name from outside) can be put
// into an error text safely.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace orbanel
