// The inside of the command table, for the dispatcher, the shell (whose own calls are rows of the
// same kind) and the tests: one entry per command with its name, how it runs, and its body
// reading its own arguments.
#pragma once

#include <cstddef>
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

// The kinds of asynchronous work, each with threads of its own: a task board that answers slowly
// never holds up a question to the assistant, and the other way round.
enum class CommandLane {
  task_board,  // the task-board commands, which may wait on a refresh
  assistant,   // questions, each on its own thread up to the lane's bound
};

// One worker pool per lane. The bounds together bound the threads of the asynchronous commands.
class CommandLanes {
 public:
  CommandLanes(std::size_t task_board_threads, std::size_t assistant_threads)
      : task_board_(task_board_threads), assistant_(assistant_threads) {}
  [[nodiscard]] WorkerPool& pool(CommandLane lane) { return lane == CommandLane::assistant ? assistant_ : task_board_; }

 private:
  WorkerPool task_board_;
  WorkerPool assistant_;
};

// Task-board commands share one refresh, so a few threads serve any number of them; questions
// each wait on their own answer, so six at once all get a thread.
inline constexpr std::size_t TASK_BOARD_LANE_THREADS = 4;
inline constexpr std::size_t ASSISTANT_LANE_THREADS = 8;

// The process's lanes, made on first use and never destroyed: like every core thread their
// workers end with the process, so a call still waiting on the network never holds up the exit.
CommandLanes& command_lanes();

using CommandBody = CommandResult (*)(const CommandArgs& in);
// The body of a deferred command: reads its arguments during the call (they are gone after it)
// and answers `done` exactly once, now or later.
using DeferredBody = void (*)(const CommandArgs& in, CommandDone done);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandBody body = nullptr;                  // plain and async commands
  DeferredBody start = nullptr;                // deferred commands
  CommandLane lane = CommandLane::task_board;  // async commands: the pool they run on
};

// The core's commands the page may call.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Selects `name` in `table` (exact, case-sensitive), runs or starts its body and answers
// `done` exactly once: unknown names, argument errors and a body that throws included.
// Asynchronous bodies run on their lane's pool of `lanes` with their own copy of the arguments.
// `store` and `platform` are the ones the commands work on; rows that need none (the shell's
// facilities need no store) may be dispatched with none.
void dispatch_in(std::span<const CommandEntry> table, CommandLanes& lanes, Store* store, Platform* platform,
                 std::string_view name, const Json& args, CommandDone done);

}  // namespace orbanel
