#include "support/files.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orbanel::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbanel-test-XXXXXX").string();
  // A test without its folder could only go on to write somewhere it was not meant to.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("TempDir: cannot create " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orbanel::test
