#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "core/store/store.h"

namespace orbanel::test {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("orbanel-test-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void open_fresh_store(const TempDir& dir) {
  auto r = init_db((dir.path() / "tracker.db").string());
  ASSERT_TRUE(r.has_value()) << r.error();
}

void exec_sql(const std::string& sql) {
  auto r = with_db([&](sqlite3* db) { return sqlite::exec(db, sql); });
  ASSERT_TRUE(r.has_value()) << r.error() << " in " << sql;
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  file_ = std::filesystem::temp_directory_path() / ("orbanel-stderr-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(reinterpret_cast<uintptr_t>(this)));
  saved_fd_ = ::dup(STDERR_FILENO);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string StderrCapture::text() {
  if (!done_) {
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    text_ = ss.str();
    std::filesystem::remove(file_);
    done_ = true;
  }
  return text_;
}

StderrCapture::~StderrCapture() { (void)text(); }

}  // namespace orbanel::test
