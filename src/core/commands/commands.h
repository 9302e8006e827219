// The command table: every command the page may call, reached by name with one JSON object of
// camelCase arguments. Independent of any transport: the shell only moves messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/records/records.h"
#include "core/store/store.h"
#include "platform/platform.h"

namespace orbanel {

using CommandResult = Result<Json>;  // error: the text the page receives
using CommandDone = std::function<void(CommandResult)>;

// Runs the command `name` with `args` on `store` and `platform`, which outlive every call (the
// process's). Plain commands call `done` before returning; asynchronous ones call it later from
// a worker thread. `done` is called exactly once, for an unknown name or bad arguments too.
void dispatch(Store& store, Platform& platform, std::string_view name, const Json& args, CommandDone done);

// Convenience for tests and plain callers: waits for the answer.
[[nodiscard]] CommandResult dispatch_sync(Store& store, Platform& platform, std::string_view name, const Json& args);

}  // namespace orbanel
