// Shared helpers for the core tests: temp directories, a fresh store, stderr capture.
#pragma once

#include <filesystem>
#include <string>

namespace orbanel::test {

// A fresh directory under the system temp dir, removed when the object goes away.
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

// Opens a new store in `dir` ("tracker.db") and makes it the process store; fails the test on error.
void open_fresh_store(const TempDir& dir);

// Runs SQL directly on the process store (for fixtures and fault injection).
void exec_sql(const std::string& sql);

// Captures what the process writes to standard error between construction and text().
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();

 private:
  int saved_fd_ = -1;
  std::filesystem::path file_;
  bool done_ = false;
  std::string text_;
};

}  // namespace orbanel::test
