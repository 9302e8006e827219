#include "core/commands/command_args.h"

namespace orbanel {

namespace {

Result<const Json*> find(const CommandArgs& in, std::string_view key) {
  if (!in.args.is_object()) return std::unexpected(arg_error(in, key, "is missing"));
  const auto it = in.args.find(key);
  if (it == in.args.end()) return std::unexpected(arg_error(in, key, "is missing"));
  return &*it;
}

std::string range_text(std::string_view kind, auto min, auto max) {
  return "must be " + std::string(kind) + " from " + std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace

std::string quoted(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string arg_error(const CommandArgs& in, std::string_view key, std::string_view problem) {
  return "command " + quoted(in.command) + ": argument " + quoted(key) + " " + std::string(problem);
}

Result<const Json*> arg_value(const CommandArgs& in, std::string_view key) { return find(in, key); }

Result<std::string> arg_text(const CommandArgs& in, std::string_view key) {
  auto v = find(in, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(arg_error(in, key, "must be a string"));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> arg_text_or_null(const CommandArgs& in, std::string_view key) {
  auto v = find(in, key);
  if (!v || (*v)->is_null()) return std::nullopt;
  if (!(*v)->is_string()) return std::unexpected(arg_error(in, key, "must be a string or null"));
  return (*v)->get<std::string>();
}

Result<bool> arg_bool(const CommandArgs& in, std::string_view key) {
  auto v = find(in, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(arg_error(in, key, "must be a boolean"));
  return (*v)->get<bool>();
}

Result<std::int64_t> arg_int(const CommandArgs& in, std::string_view key, std::int64_t min, std::int64_t max) {
  auto v = find(in, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  const auto refuse = [&] { return std::unexpected(arg_error(in, key, range_text("an integer", min, max))); };
  if (!j.is_number_integer()) return refuse();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    // The JSON reader keeps every non-negative integer unsigned: the lower bound holds here too.
    if (max < 0 || u > static_cast<std::uint64_t>(max) || (min > 0 && u < static_cast<std::uint64_t>(min)))
      return refuse();
    return static_cast<std::int64_t>(u);
  }
  const auto i = j.get<std::int64_t>();
  if (i < min || i > max) return refuse();
  return i;
}

Result<std::uint64_t> arg_uint(const CommandArgs& in, std::string_view key, std::uint64_t max) {
  auto v = find(in, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  const auto refuse = [&] {
    return std::unexpected(arg_error(in, key, range_text("an integer", std::uint64_t{0}, max)));
  };
  if (!j.is_number_integer()) return refuse();
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > max) return refuse();
    return u;
  }
  const auto i = j.get<std::int64_t>();
  if (i < 0 || static_cast<std::uint64_t>(i) > max) return refuse();
  return static_cast<std::uint64_t>(i);
}

Result<std::vector<std::string>> arg_text_list(const CommandArgs& in, std::string_view key) {
  auto v = find(in, key);
  if (!v) return std::unexpected(v.error());
  const Json& j = **v;
  const auto refuse = [&] { return std::unexpected(arg_error(in, key, "must be a list of strings")); };
  if (!j.is_array()) return refuse();
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const Json& item : j) {
    if (!item.is_string()) return refuse();
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace orbanel
