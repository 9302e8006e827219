#include "core/startup/startup.h"

#include <system_error>

#include "core/store/store.h"

namespace orbanel {

std::expected<DataDirAndStore, std::string> open_data_dir_and_store(Platform& platform) {
  auto dir = platform.app_data_dir();
  if (!dir) return std::unexpected("Failed to get app data dir: " + dir.error());
  std::error_code ignored;  // a directory that cannot be made shows up as the store's failure
  std::filesystem::create_directories(*dir, ignored);
  auto store = Store::open(*dir / "tracker.db");
  if (!store) return std::unexpected("Failed to initialize database: " + store.error());
  return DataDirAndStore{*dir, std::move(*store)};
}

}  // namespace orbanel
