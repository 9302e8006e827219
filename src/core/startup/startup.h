// The part of start-up that needs no window: data directory and store.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace orbanel {

// Resolves and creates the data directory and opens "tracker.db" there. The error is the
// whole fatal message: "Failed to get app data dir: ..." or "Failed to initialize database: ...".
[[nodiscard]] std::expected<std::filesystem::path, std::string> open_data_dir_and_store(Platform& platform);

}  // namespace orbanel
