// The window's page files: which packed file an address names, and its type.
#include "shell/window/page_view.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

TEST(PageFiles, AddressesMapToPackedPathsAndTypes) {
  const std::pair<const char*, const char*> paths[] = {
      {"orbanel://app/", "/index.html"},
      {"orbanel://app/index.html?x=1#top", "/index.html"},
      {"orbanel://app/assets/index-abc.js", "/assets/index-abc.js"},
      {"orbanel://app/assets/../../etc", ""},
      {"orbanel://app/assets//x.js", ""},
      {"orbanel://other/index.html", ""},
      {"https://app/index.html", ""},
  };
  for (auto [uri, path] : paths) EXPECT_EQ(page_resource_path(uri), path) << uri;

  // Types follow the extension, whatever its case; a dot in a folder name is not an extension.
  const std::pair<const char*, const char*> types[] = {
      {"/index.html", "text/html"},   {"/assets/a.JS", "text/javascript"},
      {"/assets/a.css", "text/css"},  {"/assets/font.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"}, {"/assets.d/noext", "application/octet-stream"},
  };
  for (auto [path, type] : types) EXPECT_EQ(page_mime_type(path), type) << path;
}

}  // namespace
}  // namespace orbanel
