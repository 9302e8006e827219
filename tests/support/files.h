// Temp folders and file reading for the C++ tests (files.py is the Python side).
#pragma once

#include <filesystem>
#include <string>

namespace orbanel::test {

// A fresh private directory under the system temp dir, removed with its contents when the object
// goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file's bytes as they are, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace orbanel::test
