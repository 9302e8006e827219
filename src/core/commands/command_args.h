// Reading a command's arguments from its JSON object by camelCase key. A missing argument or
// one of the wrong type or range is refused with a text naming the command and the argument,
// before the command runs.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/store/store.h"
#include "platform/platform.h"

namespace orbanel {

// The arguments of one call: the command's name (for error texts) and its JSON object.
// Anything but an object reads as an object without keys.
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

// The refusal text for argument `key` of the call: "command <name>: argument "<key>" <problem>".
[[nodiscard]] std::string arg_error(const CommandArgs& in, std::string_view key, std::string_view problem);

// `text` as a quoted JSON string, so that any bytes (a command name from outside) can be put
// into an error text safely.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace orbanel
