// The background threads of the core, started once by start-up after the store is open.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/store/store.h"

namespace orbanel {

// Starts every core thread, each detached and never joined, on `store`, which lives as long as
// the process. Needs the platform installed first. The error (a thread that could not be made) is fatal to start-up.
// `data_dir` is the application data directory; the screenshots go to its "screenshots".
[[nodiscard]] std::expected<void, std::string> start_core_threads(Store& store, const std::filesystem::path& data_dir);

}  // namespace orbanel
