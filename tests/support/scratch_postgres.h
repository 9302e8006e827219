// A PostgreSQL server of its own for a test or benchmark program: a fresh cluster in a temporary
// directory, reached only through a Unix socket there, run by an unprivileged user when the
// program runs as root (PostgreSQL refuses root), and removed again at the end.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/result.h"

namespace orbanel::test {

class ScratchPostgres {
 public:
  // `durable`: keep PostgreSQL's fsync (benchmarks); tests run without it.
  [[nodiscard]] static Result<std::unique_ptr<ScratchPostgres>> start(bool durable = false);
  ~ScratchPostgres();
  ScratchPostgres(const ScratchPostgres&) = delete;
  ScratchPostgres& operator=(const ScratchPostgres&) = delete;

  // A new, empty database on this server; its connection text.
  [[nodiscard]] Result<std::string> new_database();

 private:
  ScratchPostgres() = default;
  [[nodiscard]] std::string conninfo(const std::string& database) const;

  std::filesystem::path root_;
  std::filesystem::path bin_;
  std::string run_as_;  // empty: this process's own user
  int port_ = 0;
  int databases_ = 0;
};

// The one server of a test program, started on first use and stopped at exit; the error says
// why PostgreSQL cannot run here (the tests that need it are then skipped with that reason).
[[nodiscard]] Result<ScratchPostgres*> shared_postgres();

}  // namespace orbanel::test
