// The inside of the command table, for the dispatcher, the shell (whose own calls are rows of the
// same kind) and the tests: one entry per command with its name, how it runs, and its body
// reading its own arguments.
#pragma once

#include <span>
#include <string_view>

#include "core/commands/command_args.h"
#include "core/commands/commands.h"
#include "core/base/worker_pool.h"

namespace orbanel {

enum class CommandKind {
  plain,     // runs inside the call and answers before dispatch returns
  async,     // runs on a worker pool and answers from there
  deferred,  // starts work of its own (the main loop, a thread) and answers from there
};

using CommandBody = CommandResult (*)(const CommandArgs& in);
// The body of a deferred command: reads its arguments during the call (they are gone after it)
// and answers `done` exactly once, now or later.
using DeferredBody = void (*)(const CommandArgs& in, CommandDone done);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandBody body = nullptr;     // plain and async commands
  DeferredBody start = nullptr;   // deferred commands
};

// The core's commands the page may call.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Selects `name` in `table` (exact, case-sensitive), runs or starts its body and answers
// `done` exactly once: unknown names, argument errors and a body that throws included.
// Asynchronous bodies run on `pool` with their own copy of the arguments.
// `store` is the one the commands work on; rows that need none (the shell's facilities) may be
// dispatched with none.
void dispatch_in(std::span<const CommandEntry> table, WorkerPool& pool, Store* store, std::string_view name,
                 const Json& args, CommandDone done);

}  // namespace orbanel
