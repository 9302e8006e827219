// The background threads of the core, started once by start-up after the store is open.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.h"
#include "core/store/store.h"
#include "platform/platform.h"

namespace orbanel {

// Starts every core thread, each detached and never joined, on `store` and `platform`, which
// live as long as the process. The error (a thread that could not be made) is fatal to start-up.
// `data_dir` is the application data directory; the screenshots go to its "screenshots".
[[nodiscard]] Result<void> start_core_threads(Store& store, Platform& platform, const std::filesystem::path& data_dir);

}  // namespace orbanel
