// The page's messages, independent of the web engine: reading one message, sending it to the
// one table of everything the page may call (the core's commands and the shell's facilities),
// and writing the script that answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/commands/command_table.h"

namespace orbanel {

struct BridgeCall {
  std::int64_t id = 0;
  std::string cmd;
  Json args = Json::object();
};

// A message read from the page. Without a usable id there is nobody to answer and the message
// is dropped; with one, a malformed message is answered with `call`'s error.
struct BridgeMessage {
  std::optional<std::int64_t> id;
  Result<BridgeCall> call;
};

[[nodiscard]] BridgeMessage read_bridge_message(std::string_view json_text);

// `json_text` with every "\uXXXX" escape of a lone UTF-16 surrogate (half of a pair without its
// other half) inside a string replaced by "\ufffd"; everything else unchanged.
[[nodiscard]] std::string repair_lone_surrogates(std::string_view json_text);

// The core's command table followed by the shell's facilities, each name once.
[[nodiscard]] std::span<const CommandEntry> bridge_table();

// The page's way into the bridge table, made once by the tracker when its setup is done: the
// store the commands work on (null when it could not be opened: the commands are then refused
// and the facilities still answer) and the platform they probe.
class Bridge {
 public:
  Bridge(Store* store, Platform& platform) : store_(store), platform_(platform) {}
  // Runs the call's entry of the bridge table. `done` is called exactly once, possibly from
  // another thread: for an unknown name and bad arguments too.
  void route(const BridgeCall& call, CommandDone done) const;

 private:
  Store* store_;
  Platform& platform_;
};

// The script that settles call `id` in the page: window.__orbanelReply(id, ok, value).
// Built with the JSON serializer (ASCII only, broken UTF-8 replaced), never by pasting text.
[[nodiscard]] std::string bridge_reply_script(std::int64_t id, const CommandResult& result);

}  // namespace orbanel
