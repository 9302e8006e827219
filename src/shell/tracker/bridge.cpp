#include "shell/tracker/bridge.h"

#include <vector>

#include "shell/tracker/facilities.h"

#include <atomic>

namespace orbanel {

BridgeMessage read_bridge_message(std::string_view json_text) {
  Json message = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return {std::nullopt, std::unexpected("bridge: the message is not a JSON object")};
  }
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return {std::nullopt, std::unexpected("bridge: the message has no numeric id")};
  }
  BridgeMessage out{id->get<std::int64_t>(), BridgeCall{}};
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
std::atomic<Store*> bridge_store{nullptr};

bool is_shell_facility(std::string_view name) {
  for (const CommandEntry& e : shell_facility_table()) {
    if (e.name == name) return true;
  }
  return false;
}
}  // namespace

void set_bridge_store(Store* store) { bridge_store = store; }

void route_bridge_call(const BridgeCall& call, CommandDone done) {
  Store* store = bridge_store.load();
  // The facilities need no store; a command met before the setup opened it is refused.
  if (!store && !is_shell_facility(call.cmd) && std::ranges::any_of(command_table(), [&](const CommandEntry& e) {
        return e.name == call.cmd;
      })) {
    done(std::unexpected(std::string("the store is not open")));
    return;
  }
  dispatch_in(bridge_table(), command_lanes(), store, call.cmd, call.args, std::move(done));
}

std::string bridge_reply_script(std::int64_t id, const CommandResult& result) {
  auto text = [](const Json& j) { return j.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace); };
  std::string value = result ? text(*result) : text(Json(result.error()));
  return "window.__orbanelReply && window.__orbanelReply(" + std::to_string(id) + "," +
         (result ? "true" : "false") + "," + value + ");";
}

}  // namespace orbanel
