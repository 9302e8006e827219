/*
 * Checks how the sync settings resolve: a value set in the process beats the environment
 * variables, which beat the agency's default URL. Variables are read afresh on each call until a
 * value is set, and bytes that are not valid UTF-8 count as unset. It also checks that a pass
 * without a usable token sends nothing and leaves rows unsynced, and that an environment token
 * goes out as a Bearer header. Finally, the set_sync_config command must take exactly two strings
 * and otherwise leave the setting as it was.
 */
#include "core/sync/sync_config.h"

#include <gtest/gtest.h>

#include "core/commands/commands.h"
#include "core/config/agency_config.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;

class SyncConfigTest : public SyncFixture {};

TEST_F(SyncConfigTest, SetValuesWinOverTheEnvironmentWhichWinsOverTheDefault) {
  // With nothing set and no variables, the token is absent and the URL is the agency default.
  EXPECT_EQ(current_token(), std::nullopt);
  EXPECT_EQ(current_api_url(), agency_config().default_api_url);

  ::setenv(DEVICE_TOKEN_ENV, "tok-sync-a7f3d2-env", 1);
  ::setenv(API_URL_ENV, "http://env.test", 1);
  EXPECT_EQ(current_token(), "tok-sync-a7f3d2-env");
  EXPECT_EQ(current_api_url(), "http://env.test");

  set_sync_config("http://set.test/", "tok-sync-a7f3d2-set");
  EXPECT_EQ(current_token(), "tok-sync-a7f3d2-set");
  EXPECT_EQ(current_api_url(), "http://set.test/");  // callers strip the "/", not the setting

  // Set values are final for the process: the variables are no longer read.
  ::setenv(DEVICE_TOKEN_ENV, "tok-sync-a7f3d2-later", 1);
  EXPECT_EQ(current_token(), "tok-sync-a7f3d2-set");

  // An empty token is a value too: it hides the variable.
  set_sync_config("http://set.test", "");
  EXPECT_EQ(current_token(), "");
}

TEST_F(SyncConfigTest, VariablesAreReadAfreshAndNonUnicodeCountsAsUnset) {
  ::setenv(DEVICE_TOKEN_ENV, "", 1);
  EXPECT_EQ(current_token(), "");
  ::setenv(DEVICE_TOKEN_ENV, "tok-sync-a7f3d2-\xff", 1);
  EXPECT_EQ(current_token(), std::nullopt);
  ::setenv(API_URL_ENV, "http://h\xc0\xaf", 1);  // overlong "/"
  EXPECT_EQ(current_api_url(), agency_config().default_api_url);
  ::setenv(API_URL_ENV, "http://h\xc3\xa9.test", 1);
  EXPECT_EQ(current_api_url(), "http://h\xc3\xa9.test");
}

// Each row lacks a usable token in a different way. The pass still reports success, yet the server
// sees no request and all three inserted rows stay unsynced.
TEST_F(SyncConfigTest, PassWithoutUsableTokenSendsNothingNotEvenAHeartbeat) {
  insert_numbered(0, 3);
  struct Row {
    const char* name;
    void (*arrange)(const std::string& url);
  };
  const Row rows[] = {
      {"no token anywhere", [](const std::string& url) { ::setenv(API_URL_ENV, url.c_str(), 1); }},
      {"empty token set", [](const std::string& url) { set_sync_config(url, ""); }},
      {"empty token in the environment",
       [](const std::string& url) {
         ::setenv(API_URL_ENV, url.c_str(), 1);
         ::setenv(DEVICE_TOKEN_ENV, "", 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reset is needed because a set value is final for the process and would otherwise carry
    // into the next row.
    reset_sync_config();
    row.arrange(server.base_url());
    auto r = run_sync_pass(test::test_store(), platform.os_name());
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(unsynced_ids().size(), 3u);
  }
}

TEST_F(SyncConfigTest, TokenFromTheEnvironmentIsSentAsBearer) {
  ::setenv(API_URL_ENV, (server.base_url() + "//").c_str(), 1);
  ::setenv(DEVICE_TOKEN_ENV, "tok-sync-a7f3d2-env", 1);
  insert_numbered(0, 1);
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/sync");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok-sync-a7f3d2-env");
}

TEST_F(SyncConfigTest, SetSyncConfigCommandTakesTwoStringsOrChangesNothing) {
  auto ok = dispatch_sync(test::test_store(), platform, "set_sync_config",
                          Json{{"apiUrl", "http://a.test"}, {"deviceToken", TOKEN}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, Json(nullptr));
  EXPECT_EQ(current_api_url(), "http://a.test");
  EXPECT_EQ(current_token(), TOKEN);

  // Each of these lacks a string apiUrl or a string deviceToken, or has no object at all. The
  // error must not echo the token, and the values from the first call must survive.
  const Json refused[] = {
      Json{{"apiUrl", "http://b.test"}, {"deviceToken", nullptr}},
      Json{{"apiUrl", "http://b.test"}},
      Json{{"apiUrl", 42}, {"deviceToken", "tok-sync-a7f3d2-b"}},
      Json{{"deviceToken", "tok-sync-a7f3d2-b"}},
      Json(nullptr),
  };
  for (const Json& args : refused) {
    auto r = dispatch_sync(test::test_store(), platform, "set_sync_config", args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().find("tok-sync"), std::string::npos) << r.error();
    EXPECT_EQ(current_api_url(), "http://a.test") << args.dump();
    EXPECT_EQ(current_token(), TOKEN) << args.dump();
  }
}

}  // namespace
}  // namespace orbanel
