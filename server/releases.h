// The update check's side of the server: release descriptions (`*.json` files with a "version")
// and the archives they point to, all in one directory the agency fills.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/records.h"
#include "core/updater/versions.h"
#include "store/server_store.h"

namespace orbanel::server {

// The description with the highest version above `current`, among the files of `dir` whose
// "version" can be read. A description with a "platforms" object is offered only to callers
// whose "<target>-<arch>" it lists. None when nothing is newer. A platform's "url" given as a
// bare file name becomes this server's "/api/releases/<name>", and a missing "signature" is
// the Base64 of "<name>.minisig" in the same directory.
[[nodiscard]] Result<std::optional<Json>> newest_release(const std::filesystem::path& dir, std::string_view target,
                                                         std::string_view arch, std::string_view current);

// A file name that can only mean a file directly inside the releases directory.
[[nodiscard]] bool plain_file_name(std::string_view name);

}  // namespace orbanel::server
