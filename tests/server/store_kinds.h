// The two back ends the server's tests run on: a SQLite file in a test's directory, or a new
// database on the test program's own PostgreSQL server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "store/server_store.h"
#include "support/scratch_postgres.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server::test_stores {

// The store of kind "sqlite" or "postgres"; none, with `skip_reason` set, when PostgreSQL cannot
// run here (the test is then skipped), or none after a failed expectation. `conninfo_out`, when
// given, receives the PostgreSQL database's connection text, for tests that start the program.
inline std::unique_ptr<ServerStore> open_store_of_kind(const std::string& kind, const test::TempDir& dir,
                                                       std::string& skip_reason, int connections = 2,
                                                       std::string* conninfo_out = nullptr) {
  if (kind == "sqlite") {
    auto s = open_sqlite_store((dir.path() / "server.db").string());
    EXPECT_TRUE(s) << s.error();
    return s ? std::move(*s) : nullptr;
  }
  auto pg = test::shared_postgres();
  if (!pg) {
    skip_reason = "PostgreSQL cannot run here: " + pg.error();
    return nullptr;
  }
  auto conninfo = (*pg)->new_database();
  EXPECT_TRUE(conninfo) << conninfo.error();
  if (!conninfo) return nullptr;
  if (conninfo_out) *conninfo_out = *conninfo;
  auto s = open_postgres_store(*conninfo, connections);
  EXPECT_TRUE(s) << s.error();
  return s ? std::move(*s) : nullptr;
}

// A test run once per back end (the parameter is the kind), in the agency's zone.
class StoreKindTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    ASSERT_TRUE(init_crypto());
    std::string skip;
    store = open_store_of_kind(GetParam(), dir, skip, 2, &conninfo);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(store);
  }

  // Another store on the same database, as a second server process or a tool would open it.
  std::unique_ptr<ServerStore> another_store() {
    auto s = conninfo.empty() ? open_sqlite_store((dir.path() / "server.db").string())
                              : open_postgres_store(conninfo, 4);
    EXPECT_TRUE(s) << s.error();
    return s ? std::move(*s) : nullptr;
  }

  test::TempDir dir;
  std::string conninfo;  // the PostgreSQL database's, when the kind is "postgres"
  std::unique_ptr<ServerStore> store;
};

}  // namespace orbanel::server::test_stores
