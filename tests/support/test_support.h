// Shared helpers for the core tests: a fresh store, stderr capture (and, from files.h, temp
// directories and file reading).
#pragma once

#include <filesystem>
#include <string>

#include "core/store/store_internal.h"
#include "support/files.h"

namespace orbanel::test {

// Opens a new store in `dir` ("tracker.db") and makes it the test's store (the one test_store()
// gives, replacing the previous test's); fails the test on error.
Store& open_fresh_store(const TempDir& dir);
// Opens the store at `path` (as the tracker would at a start) and makes it the test's store.
Result<void> open_test_store(const std::filesystem::path& path);
// The store the running test opened last, or a fresh in-memory one for tests that never read
// what they store (commands that do not touch it).
Store& test_store();

// Runs `body(sqlite3*)` on the test's store's own connection, under its lock (query plans,
// statement counts).
template <class F>
auto with_db(F&& body) {
  return StoreAccess::impl(test_store()).with_connection(std::forward<F>(body));
}

// Runs SQL directly on the test's store (for fixtures and fault injection).
void exec_sql(const std::string& sql);

// `levels` JSON objects (or arrays), each inside the one before, around a 1: the body that once
// ended a process which copied what it read.
inline std::string nested_json(int levels, bool objects = true) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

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
