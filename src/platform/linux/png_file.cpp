#include "platform/linux/png_file.h"

#include <png.h>

#include <system_error>

namespace orbanel {

bool write_png(const RgbImage& image, const std::filesystem::path& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    return false;
  }
  // libpng's simplified interface reports errors by return value, so no longjmp crosses C++.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png.flags = PNG_IMAGE_FLAG_FAST;
  std::filesystem::path part = path;
  part += ".part";
  const bool written = png_image_write_to_file(&png, part.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
  png_image_free(&png);
  std::error_code ec;
  if (written) {
    std::filesystem::rename(part, path, ec);
    if (!ec) return true;
  }
  std::filesystem::remove(part, ec);
  return false;
}

}  // namespace orbanel
