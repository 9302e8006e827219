// The tracker's connection against a real gnome-keyring-daemon on a private session bus (started
// by desktop_session.sh --keyring) and agency servers on 127.0.0.1: what a start reads, what
// connecting stores and uploads, and that the page never receives the token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bridge_call.h"
#include "core/base/result.h"
#include "core/sync/sync_support.h"
#include "main_loop.h"
#include "shell/tracker/bridge.h"
#include "shell/tracker/connection.h"
#include "shell/tracker/credential_store.h"
#include "shell/tracker/facilities.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;
using sync_testing::answer_ok;
using sync_testing::ids_in;
using sync_testing::insert_numbered;
using sync_testing::unsynced_ids;
using test::call;
using test::read_file;
using test::TempDir;
using test::TestServer;

// Every token here carries this mark: a search of an answer for it finds any leak.
constexpr const char* kStoredToken = "tok-conn-stored-51c9";
constexpr const char* kNewToken = "tok-conn-new-8e2b";

Result<Json> keyring(std::function<void(CredentialDone)> start) {
  std::optional<Result<Json>> got;
  start([&](Result<Json> a) { got = std::move(a); });
  if (!test::spin_until([&] { return got.has_value(); }, 30s)) return std::unexpected(std::string("no answer"));
  return *got;
}

Json keyring_token() {
  return keyring([](CredentialDone d) { credential_get(std::move(d)); }).value_or("error");
}

class Connection : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the private session bus of desktop_session.sh";
    ASSERT_TRUE(keyring([](CredentialDone d) { credential_delete(std::move(d)); })) << "start from an empty keyring";
    test::open_fresh_store(dir_);
    bridge_.emplace(&test::test_store(), platform_);
    settings_ = settings_store_in(dir_.path());
    forget_sync_config();
    connection_reset();
  }
  void TearDown() override {
    connection_reset();
    forget_sync_config();
  }
  static void forget_sync_config() {
    {
      std::lock_guard lock(API_URL.mutex);
      API_URL.value.reset();
    }
    std::lock_guard lock(DEVICE_TOKEN.mutex);
    DEVICE_TOKEN.value.reset();
  }
  // A start of the tracker with these stores: its reading done once the page's first question
  // is answered.
  Json start() {
    connection_start(settings_, test::test_store(), platform_.os_name());
    auto state = call(*bridge_, "shell:connection");
    EXPECT_TRUE(state) << state.error();
    return state.value_or(Json());
  }
  void store_token(const std::string& token) {
    ASSERT_TRUE(keyring([&](CredentialDone d) { credential_set(token, std::move(d)); }));
  }

  FakePlatform platform_;
  std::optional<Bridge> bridge_;
  TempDir dir_;
  SettingsStore settings_;
};

TEST_F(Connection, AStartReadsTheStoresItselfAndTellsThePageOnlyTheAddress) {
  struct Row {
    const char* name;
    const char* api_url;       // in the settings file; nullptr: none
    const char* keyring;       // nullptr: none
    const char* legacy_token;  // left in the settings file by an earlier installation
    bool configured;
  } rows[] = {
      {"address and token", "http://127.0.0.1:9", kStoredToken, nullptr, true},
      {"a token left in the settings file moves to the keyring", "http://127.0.0.1:9", nullptr, kStoredToken, true},
      {"no token", "http://127.0.0.1:9", nullptr, nullptr, false},
      {"no address", nullptr, kStoredToken, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(settings_.file);
    ASSERT_TRUE(keyring([](CredentialDone d) { credential_delete(std::move(d)); }));
    forget_sync_config();
    connection_reset();
    if (row.api_url) {
      ASSERT_TRUE(settings_set(settings_, "apiUrl", row.api_url));
    }
    if (row.legacy_token) {
      ASSERT_TRUE(settings_set(settings_, "deviceToken", row.legacy_token));
    }
    if (row.keyring) store_token(row.keyring);

    const Json state = start();
    EXPECT_EQ(state, (Json{{"apiUrl", row.api_url ? Json(row.api_url) : Json(nullptr)},
                           {"configured", row.configured},
                           {"localServer", nullptr}}));
    EXPECT_EQ(state.dump().find(kStoredToken), std::string::npos);
    EXPECT_EQ(current_token(), row.configured ? std::optional<std::string>(kStoredToken) : std::nullopt);
    if (row.configured) {
      EXPECT_EQ(current_api_url(), row.api_url);
    }
    if (row.legacy_token) {
      EXPECT_EQ(keyring_token(), kStoredToken);
      EXPECT_EQ(read_file(settings_.file).find(kStoredToken), std::string::npos) << "the clear-text copy is gone";
    }
  }
}

TEST_F(Connection, AStateQuestionBeforeTheStoresAreReadWaitsForThem) {
  ASSERT_TRUE(settings_set(settings_, "apiUrl", "http://127.0.0.1:9"));
  store_token(kStoredToken);
  std::optional<CommandResult> early;
  bridge_->route(BridgeCall{1, "shell:connection", Json::object()}, [&](CommandResult r) { early = std::move(r); });
  EXPECT_FALSE(early) << "answered before the stores were read";
  connection_start(settings_, test::test_store(), platform_.os_name());
  ASSERT_TRUE(test::spin_until([&] { return early.has_value(); }, 30s));
  EXPECT_EQ((**early)["configured"], true);
}

// Changing server or token: nothing changes unless the new server accepts the token; then every
// activity still waiting goes to the new server.
TEST_F(Connection, ConnectingChecksTheTokenThenStoresItAndUploadsWhatWaitsToTheNewServer) {
  TestServer old_server, new_server;
  ASSERT_TRUE(settings_set(settings_, "apiUrl", old_server.base_url()));
  store_token(kStoredToken);
  ASSERT_EQ(start()["configured"], true);
  insert_numbered(0, 3);

  struct Row {
    const char* name;
    int status;  // the probe's answer; 0: nobody listens
    Json answer;
  } rows[] = {
      {"revoked or unknown token", 401, Json{{"connected", false}, {"status", 401}}},
      {"server error", 500, Json{{"connected", false}, {"status", 500}}},
      {"nobody listens", 0, nullptr},
      {"accepted", 200, Json{{"connected", true}, {"apiUrl", new_server.base_url()}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    new_server.clear_requests();
    new_server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/api/clients") {
        res.status = 304;  // the agency's list is unchanged
        return;
      }
      if (req.method == "GET") {
        res.status = req.get_header_value("Authorization") == std::string("Bearer ") + kNewToken ? row.status : 401;
        return;
      }
      answer_ok(req, res);
    });
    const std::string url = row.status == 0 ? "http://127.0.0.1:1" : new_server.base_url();
    auto got = call(*bridge_, "shell:connect", Json{{"apiUrl", url}, {"token", kNewToken}});
    ASSERT_TRUE(got) << got.error();
    if (row.status == 0) {
      EXPECT_EQ((*got)["connected"], false);
      EXPECT_EQ((*got)["status"], nullptr);
      EXPECT_TRUE((*got)["error"].get<std::string>().starts_with("http_get: ")) << *got;
    } else {
      EXPECT_EQ(*got, row.answer);
    }
    if (row.status != 200) {
      EXPECT_EQ(keyring_token(), kStoredToken);
      EXPECT_EQ(settings_get(settings_, "apiUrl").value(), old_server.base_url());
      EXPECT_EQ(current_token(), kStoredToken);
      EXPECT_EQ(current_api_url(), old_server.base_url());
      continue;
    }
    EXPECT_EQ(keyring_token(), kNewToken);
    EXPECT_EQ(settings_get(settings_, "apiUrl").value(), new_server.base_url());
    EXPECT_EQ(current_token(), kNewToken);
    EXPECT_EQ(call(*bridge_, "shell:connection").value(),
              (Json{{"apiUrl", new_server.base_url()}, {"configured", true}, {"localServer", nullptr}}));
    // The first pass starts at once: it asks for the agency's client list, then takes the
    // waiting rows to the new server.
    ASSERT_TRUE(new_server.wait_for_requests(3));
    EXPECT_EQ(new_server.requests()[1].path, "/api/clients");
    const auto upload = new_server.requests()[2];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.header("Authorization"), std::string("Bearer ") + kNewToken);
    EXPECT_EQ(ids_in(upload), (std::vector<std::string>{"act-0000", "act-0001", "act-0002"}));
    ASSERT_TRUE(test::spin_until([] { return unsynced_ids().empty(); }, 10s));
  }
  EXPECT_EQ(old_server.request_count(), 0u);
}

TEST_F(Connection, ConnectRefusesWhatCannotWorkBeforeAnyRequest) {
  TestServer server;
  start();
  struct Row {
    const char* name;
    Json args;
    const char* error;
  } rows[] = {
      {"empty token", Json{{"apiUrl", server.base_url()}, {"token", ""}}, "connect: the device token is empty"},
      {"token with a line break", Json{{"apiUrl", server.base_url()}, {"token", "a\r\nX-Evil: 1"}},
       "connect: the device token has characters that are not allowed"},
      {"not http", Json{{"apiUrl", "ftp://127.0.0.1"}, {"token", "t"}},
       "connect: the server URL must be http or https"},
      {"no token argument", Json{{"apiUrl", server.base_url()}},
       R"(command "shell:connect": argument "token" is missing)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call(*bridge_, "shell:connect", row.args), CommandResult(std::unexpected(std::string(row.error))));
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Connection, TheLocalServerOfTheRunScriptIsOffered) {
  setenv(LOCAL_SERVER_ENV, "http://127.0.0.1:4321", 1);
  const Json state = start();
  unsetenv(LOCAL_SERVER_ENV);
  EXPECT_EQ(state["localServer"], "http://127.0.0.1:4321");
}

// Whatever the page asks, with whatever arguments it may try, no answer carries the token.
TEST_F(Connection, NoCallOfThePageIsAnsweredWithTheToken) {
  TestServer server;
  ASSERT_TRUE(settings_set(settings_, "apiUrl", server.base_url()));
  ASSERT_TRUE(settings_set(settings_, "probe", "x"));
  store_token(kStoredToken);
  start();
  ASSERT_EQ(current_token(), kStoredToken);
  shell_facilities().settings = settings_;
  const Json tries[] = {
      Json::object(),
      Json{{"key", "apiUrl"}},
      Json{{"key", "deviceToken"}},
      Json{{"path", "/api/sync"}},
      Json{{"path", "/api/sync"}, {"baseUrl", server.base_url()}},
  };
  for (const auto& entry : bridge_table()) {
    // Calls that change the program, the desktop or the stores are left out.
    static const std::set<std::string_view> skipped = {
        "shell:restart",      "shell:update_install",  "shell:autostart_set", "shell:window_access_install",
        "shell:settings_set", "shell:settings_delete", "shell:connect",       "shell:open_link"};
    if (!entry.name.starts_with("shell:") && entry.name != "get_sync_status") continue;
    if (skipped.contains(entry.name)) continue;
    for (const auto& args : tries) {
      SCOPED_TRACE(std::string(entry.name) + " " + args.dump());
      auto got = call(*bridge_, entry.name, args);
      const std::string text = got ? got->dump() : got.error();
      EXPECT_EQ(text.find(kStoredToken), std::string::npos) << text;
    }
  }
  EXPECT_GE(server.request_count(), 1u) << "the facility did ask the server";
  shell_facilities().settings.reset();
}

}  // namespace
}  // namespace orbanel
