// Writing an RGB picture as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orbanel {

// A picture as 8-bit red, green, blue triples, row after row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3 bytes
};

// Writes `image` to `path` favouring speed over size. The file appears whole or not at all:
// it is written beside the target and renamed into place. False on any failure.
[[nodiscard]] bool write_png(const RgbImage& image, const std::filesystem::path& path);

}  // namespace orbanel
