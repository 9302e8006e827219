// The inside of the command table, for the dispatcher and its tests: one entry per command
// with its name, how it runs, and its body reading its own arguments.
#pragma once

#include <span>
#include <string_view>

#include "core/commands/command_args.h"
#include "core/commands/commands.h"
#include "core/base/worker_pool.h"

namespace orbanel {

enum class CommandKind {
  plain,  // runs inside the call and answers before dispatch returns
  async,  // runs on a worker pool and answers from there
};

using CommandBody = CommandResult (*)(const CommandArgs& in);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandBody body;
};

// The 32 commands the page may call.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Selects `name` in `table` (exact, case-sensitive), runs or starts its body and answers
// `done` exactly once: unknown names, argument errors and a body that throws included.
// Asynchronous bodies run on `pool` with their own copy of the arguments.
void dispatch_in(std::span<const CommandEntry> table, WorkerPool& pool, Store& store, std::string_view name,
                 const Json& args, CommandDone done);

}  // namespace orbanel
