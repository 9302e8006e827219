// The shell's own calls for the page ("shell:" names): settings store, credential store, links,
// the page's HTTP requests, start at login, whether the desktop's windows can be read (and the
// add-on that reads them), version, updater and restart. Kept apart from the core's command
// table.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "core/commands/commands.h"
#include "shell/tracker/credential_store.h"
#include "shell/tracker/settings_store.h"

namespace orbanel {

inline constexpr std::string_view kShellPrefix = "shell:";
inline constexpr const char* kAppVersion = "0.2.2";

// What the facilities need from the running program; filled in by start-up.
struct ShellFacilities {
  std::optional<SettingsStore> settings;  // set once the data directory is known
  std::function<void()> restart;          // replaces the process; never returns
  std::chrono::milliseconds credential_limit = kCredentialTimeLimit;
  // The updater's entry points; without them no update is ever offered.
  std::function<void(CommandDone)> update_check;
  std::function<void(CommandDone)> update_install;
};

ShellFacilities& shell_facilities();

// Runs the facility `name` (with its "shell:" prefix). `done` is called exactly once: at once,
// from the GLib main loop (credential store) or from a worker thread (HTTP).
void run_shell_facility(std::string_view name, const Json& args, CommandDone done);

}  // namespace orbanel
