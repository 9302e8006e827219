/*
 * Keeps one store for the test program in a heap optional that is never freed, replaced by
 * open_fresh_store() and open_test_store() and filled with an in-memory store by test_store() when
 * empty. StderrCapture points descriptor 2 at a temporary file until text() restores it and reads
 * the file.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace orbanel::test {

namespace {
// Lives to the end of the program: threads a test left running may still reach it.
std::optional<Store>& current_store() {
  static auto* store = new std::optional<Store>();
  return *store;
}
}  // namespace

Store& open_fresh_store(const TempDir& dir) {
  auto r = Store::open(dir.path() / "tracker.db");
  EXPECT_TRUE(r.has_value()) << r.error();
  // A failed open fails the test, and an in-memory store stands in so it can go on.
  if (!r) r = Store::open_in_memory();
  return current_store().emplace(std::move(*r));
}

Result<void> open_test_store(const std::filesystem::path& path) {
  auto r = Store::open(path);
  if (!r) return std::unexpected(r.error());
  current_store().emplace(std::move(*r));
  return {};
}

Store& test_store() {
  auto& store = current_store();
  if (!store) store.emplace(std::move(*Store::open_in_memory()));
  return *store;
}

void exec_sql(const std::string& sql) {
  auto r = test_store().run_sql(sql);
  ASSERT_TRUE(r.has_value()) << r.error() << " in " << sql;
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  file_ = std::filesystem::temp_directory_path() /
          ("orbanel-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  saved_fd_ = ::dup(STDERR_FILENO);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

std::string StderrCapture::text() {
  // Runs once; the destructor calls text() so stderr is restored even if never read.
  if (!done_) {
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    text_ = read_file(file_);
    std::filesystem::remove(file_);
    done_ = true;
  }
  return text_;
}

StderrCapture::~StderrCapture() { (void)text(); }

}  // namespace orbanel::test
