// The shell's own calls for the page ("shell:" names): settings store, the connection to the
// agency server (its state and connecting; the device token never reaches the page), links,
// the page's HTTP requests, start at login, whether the desktop's windows can be read (and the
// add-on that reads them), version, updater and restart. They are rows of the same kind as the
// core's commands, read their arguments with the same readers and are refused with the same
// texts; the bridge looks both up in one table.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>

#include "core/commands/command_table.h"
#include "shell/tracker/credential_store.h"
#include "shell/tracker/settings_store.h"

namespace orbanel {

// What the facilities need from the running program; filled in by start-up.
struct ShellFacilities {
  std::optional<SettingsStore> settings;  // set once the data directory is known
  std::function<void()> restart;          // replaces the process; never returns
  std::chrono::milliseconds credential_limit = kCredentialTimeLimit;
  // The updater's entry points; without them no update is ever offered.
  std::function<void(CommandDone)> update_check;
  std::function<void(CommandDone)> update_install;
  // The running install's state ({"state", "received", "total"}), polled by the page.
  std::function<Json()> update_progress;
};

ShellFacilities& shell_facilities();

// The facilities' rows. The connection answers from the GLib main loop, the HTTP request from a
// thread of its own; the others answer at once.
[[nodiscard]] std::span<const CommandEntry> shell_facility_table();

}  // namespace orbanel
