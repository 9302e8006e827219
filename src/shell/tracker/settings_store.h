// The page's key-value settings: one JSON object in "tracker-settings.json" in the data
// directory. Every save replaces the file atomically, so a crash leaves the old or the new file,
// never half of one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/result.h"
#include "core/records/records.h"
#include "platform/linux/atomic_file.h"

namespace orbanel {

struct SettingsStore {
  std::filesystem::path file;  // ".../tracker-settings.json"
};

[[nodiscard]] SettingsStore settings_store_in(const std::filesystem::path& data_dir);

// The value under `key`, or null when absent. A file that is missing or not a JSON object reads
// as empty; a file that exists but cannot be read is an error (so a save never overwrites it).
[[nodiscard]] Result<Json> settings_get(const SettingsStore& store, const std::string& key);
[[nodiscard]] Result<void> settings_set(const SettingsStore& store, const std::string& key, const Json& value);
[[nodiscard]] Result<void> settings_delete(const SettingsStore& store, const std::string& key);

}  // namespace orbanel
