// One call through the bridge, made as the page makes it, and its one answer (for the tests of
// the shell's facilities and of the core's commands behind them).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "main_loop.h"
#include "shell/tracker/bridge.h"

namespace orbanel::test {

// Routes the call through `bridge` and waits for its answer, which may come from another thread or through the
// main loop (spun meanwhile); "no answer" after `limit`. An answer later than that goes nowhere.
inline CommandResult call(const Bridge& bridge, std::string_view cmd, const Json& args = Json::object(),
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  bridge.route(BridgeCall{1, std::string(cmd), args}, [answer](CommandResult r) { answer->set_value(std::move(r)); });
  const auto ready = [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  if (!spin_until(ready, limit)) return std::unexpected(std::string("no answer"));
  return future.get();
}

}  // namespace orbanel::test
