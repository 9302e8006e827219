#include "core/startup/startup.h"

#include <system_error>

#include "core/base/result.h"
#include "core/store/store.h"

namespace orbanel {

void make_private(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  constexpr auto dir_mode = fs::perms::owner_all;
  constexpr auto file_mode = fs::perms::owner_read | fs::perms::owner_write;
  std::error_code ignored;  // a file that cannot be changed is left as it is; the rest still are
  fs::permissions(data_dir, dir_mode, ignored);
  for (auto it = fs::recursive_directory_iterator(data_dir, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // The mode comes with the entry's status: only what is not yet private is changed, so a
    // start on a store with years of screenshots costs a read of the folder, not a write per file.
    const auto status = it->symlink_status(ignored);
    const auto mode = status.permissions() & fs::perms::all;
    if (fs::is_directory(status)) {
      if (mode != dir_mode) fs::permissions(it->path(), dir_mode, ignored);
    } else if (fs::is_regular_file(status)) {
      if (mode != file_mode) fs::permissions(it->path(), file_mode, ignored);
    }
  }
}

Result<DataDirAndStore> open_data_dir_and_store(Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return std::unexpected("Failed to get app data dir: " + dir.error());
  std::error_code ignored;  // a directory that cannot be made shows up as the store's failure
  std::filesystem::create_directories(*dir, ignored);
  make_private(*dir);
  auto store = Store::open(*dir / "tracker.db");
  if (!store) return std::unexpected("Failed to initialize database: " + store.error());
  return DataDirAndStore{*dir, std::move(*store)};
}

}  // namespace orbanel
