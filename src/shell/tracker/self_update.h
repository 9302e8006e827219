// The program's self-update as the page drives it: the check, the install with its progress, the
// restart into the new version under a guard that brings the previous version back when the new
// one does not start, and the new version's confirmation once it has.
#pragma once

#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/commands/command_table.h"

namespace orbanel {

struct SelfUpdateOptions {
  std::string endpoint;    // empty: the agency's
  std::string public_key;  // empty: the agency's; both empty: updates are off
};

void self_update_configure(const SelfUpdateOptions& options);

// The page's calls: the offer (or null), the install of the last offer, and its progress
// ({"state", "received", "total"}).
void self_update_check(CommandDone done);
void self_update_install(CommandDone done);
[[nodiscard]] Json self_update_progress();

// Whether an update was installed and waits for the restart.
[[nodiscard]] bool self_update_pending();

// Replaces the process with the installed version, `args` being the program's own arguments
// (without the program). A guard process watches the new version until it confirms; returns
// only when the new program could not be started, after putting the previous install back.
[[nodiscard]] Result<void> restart_into_update(const std::vector<std::string>& args);

// The argument that marks the first start of a freshly installed version.
inline constexpr const char* kUpdatedArgument = "--updated";
// After every successful setup of a release install: its menu entry is registered (again when
// it changed), and a previous install kept for a roll-back can go now that this version has
// started. `just_updated` (started with kUpdatedArgument) also reports why nothing could be
// confirmed.
void confirm_self_update(bool just_updated);

// The guard's own mode ("--update-guard=PID --install-root=DIR --update-version=V -- ARGS...");
// its exit status.
[[nodiscard]] bool is_update_guard(int argc, char** argv);
[[nodiscard]] int run_update_guard(int argc, char** argv);

}  // namespace orbanel
