// Start at login through the freedesktop autostart directory: a desktop entry that starts the
// program with "--hidden".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

// One argument of an Exec line, quoted and escaped so that a desktop-entry reader gives back
// exactly `arg` (quotes when it holds reserved characters, "%%" for "%", string escapes).
[[nodiscard]] std::string desktop_exec_argument(std::string_view arg);

// The whole desktop entry that starts `program` with "--hidden".
[[nodiscard]] std::string autostart_entry(const std::filesystem::path& program);

// The entry's place: <config dir>/autostart/<app id>.desktop.
[[nodiscard]] Result<std::filesystem::path> autostart_file();

// True when the entry exists, is not hidden and starts `program` with "--hidden": an entry
// left by a program at another path counts as missing, so that it gets rewritten.
[[nodiscard]] Result<bool> autostart_registered(const std::filesystem::path& program);

// Writes the entry (creating the directory); the file is replaced whole.
[[nodiscard]] Result<void> register_autostart(const std::filesystem::path& program);

// Removes the entry; no entry is not an error.
[[nodiscard]] Result<void> unregister_autostart_entry();

}  // namespace orbanel
