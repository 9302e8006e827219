// Replacing a file so that a crash leaves either the old or the new text, never a mix.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/result.h"

namespace orbanel {

// Writes `text` to `path` through a temporary file in the same directory: write, fsync, rename,
// fsync of the directory. `before_rename` runs between the fsync and the rename (tests use it to
// die at the worst moment).
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& path, const std::string& text,
                                                 const std::function<void()>& before_rename = {});

}  // namespace orbanel
