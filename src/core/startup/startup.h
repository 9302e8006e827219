// The part of start-up that needs no window: data directory and store.
#pragma once

#include <filesystem>
#include <string>

#include "core/base/result.h"
#include "core/store/store.h"
#include "platform/platform.h"

namespace orbanel {

// Window titles and screenshots are nobody else's business: the data directory and every
// folder under it become 0700, every file 0600 (an older install's 0755/0644 included).
void make_private(const std::filesystem::path& data_dir);

struct DataDirAndStore {
  std::filesystem::path data_dir;
  Store store;
};

// Resolves and creates the data directory and opens "tracker.db" there. The error is the
// whole fatal message: "Failed to get app data dir: ..." or "Failed to initialize database: ...".
[[nodiscard]] Result<DataDirAndStore> open_data_dir_and_store(Platform& platform);

}  // namespace orbanel
