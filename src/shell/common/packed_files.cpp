#include "shell/common/packed_files.h"

#include <gio/gio.h>

#include "core/base/result.h"
#include "core/config/app_identity.h"
#include "platform/linux/atomic_file.h"

extern "C" void orbanel_packed_register_resource(void);

namespace orbanel {
namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256, 512};

std::string resource_of(int size) {
  return std::string(APP_RESOURCE_PATH) + "/icons/icon-" + std::to_string(size) + ".png";
}

}  // namespace

void register_packed_files() {
  static bool done = false;
  if (!done) orbanel_packed_register_resource();
  done = true;
}

GdkPixbuf* app_icon_pixbuf(int size) { return gdk_pixbuf_new_from_resource(resource_of(size).c_str(), nullptr); }

Result<std::filesystem::path> write_tray_icons() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / APP_ID / "icons";
  for (int size : kSizes) {
    GBytes* bytes = g_resources_lookup_data(resource_of(size).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) return std::unexpected("icons: the icon of size " + std::to_string(size) + " is not packed");
    auto folder = dir / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    gsize length = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &length));
    auto written = write_file_atomically(folder / "orbanel-tracker.png", std::string(data, length));
    g_bytes_unref(bytes);
    if (!written) return std::unexpected(written.error());
  }
  return dir;
}

}  // namespace orbanel
