// The desktop's application menu entry of a per-user release install: the install's own
// .desktop file, pointed at the install's program and icon by absolute paths (the install is
// not on PATH, nor its icons in any theme) and registered in the user's applications folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

// `packaged` (a .desktop file's text) with Exec starting `program` and Icon naming `icon` in its
// [Desktop Entry] group; keys the group lacks are added to it, other groups stay as they are.
[[nodiscard]] std::string menu_entry(std::string_view packaged, const std::filesystem::path& program,
                                     const std::filesystem::path& icon);

// The entry's place: <data home>/applications/<app id>.desktop.
[[nodiscard]] Result<std::filesystem::path> menu_entry_file();

// Registers the install at `root` whose program is `program`, from its
// share/applications/<app id>.desktop; writes only when the registered entry differs (first
// start, a moved install, a release with another entry). True when it wrote.
[[nodiscard]] Result<bool> register_menu_entry(const std::filesystem::path& root, const std::filesystem::path& program);

}  // namespace orbanel
