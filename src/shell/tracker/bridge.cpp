#include "shell/tracker/bridge.h"

#include <vector>

#include "core/base/json_read.h"
#include "core/base/utf8.h"
#include "shell/tracker/facilities.h"

namespace orbanel {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the escape "\uXXXX" at `text[at]`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string repair_lone_surrogates(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json_text.size();) {
    const char c = json_text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    const long unit = escaped_unit(json_text, i);
    if (unit < 0) {  // another escape ("\\", "\n", ...): copied whole, so its second character is not read again
      out.append(json_text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(json_text, i + 6))) {
      out.append(json_text.substr(i, 12));  // a proper pair
      i += 12;
      continue;
    }
    out.append(is_high_surrogate(unit) || is_low_surrogate(unit) ? std::string_view("\\ufffd")
                                                                 : json_text.substr(i, 6));
    i += 6;
  }
  return out;
}

BridgeMessage read_bridge_message(std::string_view json_text) {
  // Too deep to copy safely: refused like any text that is no object.
  if (!json_depth_within_limit(json_text)) {
    return {std::nullopt, std::unexpected("bridge: the message is not a JSON object")};
  }
  Json message = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  // A JavaScript string may hold half of a surrogate pair, which JSON.stringify writes as an
  // escape no UTF-8 reader accepts; such a message still gets its answer, the half replaced by
  // U+FFFD like any other broken text.
  // Bytes that are not UTF-8 are replaced the same way.
  if (message.is_discarded()) message = Json::parse(repair_lone_surrogates(json_text), nullptr, false);
  if (message.is_discarded()) message = Json::parse(lossy_utf8(repair_lone_surrogates(json_text)), nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return {std::nullopt, std::unexpected("bridge: the message is not a JSON object")};
  }
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return {std::nullopt, std::unexpected("bridge: the message has no numeric id")};
  }
  BridgeMessage out{id->get<std::int64_t>(), BridgeCall{}};
  if (message.contains("unreadable")) {  // the window could not write the page's message as JSON
    out.call = std::unexpected("bridge: the message could not be read as JSON");
    return out;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    out.call = std::unexpected("bridge: the message names no command");
    return out;
  }
  out.call->id = *out.id;
  out.call->cmd = cmd->get<std::string>();
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      out.call = std::unexpected("bridge: the arguments of " + cmd->get<std::string>() + " are not an object");
      return out;
    }
    out.call->args = *args;
  }
  return out;
}

std::span<const CommandEntry> bridge_table() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> rows(command_table().begin(), command_table().end());
    rows.insert(rows.end(), shell_facility_table().begin(), shell_facility_table().end());
    return rows;
  }();
  return table;
}

namespace {
bool is_shell_facility(std::string_view name) {
  for (const CommandEntry& e : shell_facility_table()) {
    if (e.name == name) return true;
  }
  return false;
}
}  // namespace

void Bridge::route(const BridgeCall& call, CommandDone done) const {
  // The facilities need no store; a command without one is refused.
  if (!store_ && !is_shell_facility(call.cmd) &&
      std::ranges::any_of(command_table(), [&](const CommandEntry& e) { return e.name == call.cmd; })) {
    done(std::unexpected(std::string("the store is not open")));
    return;
  }
  dispatch_in(bridge_table(), command_lanes(), store_, &platform_, call.cmd, call.args, std::move(done));
}

std::string bridge_reply_script(std::int64_t id, const CommandResult& result) {
  auto text = [](const Json& j) { return j.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace); };
  std::string value = result ? text(*result) : text(Json(result.error()));
  return "window.__orbanelReply && window.__orbanelReply(" + std::to_string(id) + "," + (result ? "true" : "false") +
         "," + value + ");";
}

}  // namespace orbanel
