// The app's icon, packed into the program in several sizes.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <string>

#include "core/base/result.h"

namespace orbanel {

// Makes the packed page and icons reachable through GResource (once; later calls do nothing).
void register_packed_files();

// The packed icon of `size` pixels (16, 32, 48, 64, 128, 256 or 512), or null.
[[nodiscard]] GdkPixbuf* app_icon_pixbuf(int size);

// The tray needs its icon as a file in an icon theme folder: writes the packed sizes under the
// user's cache directory ("<dir>/hicolor/<n>x<n>/apps/orbanel-tracker.png") and answers <dir>.
[[nodiscard]] Result<std::filesystem::path> write_tray_icons();

}  // namespace orbanel
