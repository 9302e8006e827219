#include "core/sync/sync_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/config/agency_config.h"
#include "core/commands/commands.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_wire.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;
using orbanel::testing::StderrCapture;

// ---- configuration ----

class SyncConfigTest : public SyncFixture {};

TEST_F(SyncConfigTest, SetValuesWinOverTheEnvironmentWhichWinsOverTheDefault) {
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
    reset_sync_config();
    row.arrange(server.base_url());
    auto r = run_sync_pass(testing::test_store());
    EXPECT_TRUE(r) << row.name << ": " << r.error();
    EXPECT_EQ(server.request_count(), 0u) << row.name;
    EXPECT_EQ(unsynced_ids().size(), 3u) << row.name;
  }
}

TEST_F(SyncConfigTest, TokenFromTheEnvironmentIsSentAsBearer) {
  ::setenv(API_URL_ENV, (server.base_url() + "//").c_str(), 1);
  ::setenv(DEVICE_TOKEN_ENV, "tok-sync-a7f3d2-env", 1);
  insert_numbered(0, 1);
  ASSERT_TRUE(run_sync_pass(testing::test_store()));
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/api/sync");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok-sync-a7f3d2-env");
}

TEST_F(SyncConfigTest, SetSyncConfigCommandTakesTwoStringsOrChangesNothing) {
  auto ok = dispatch_sync(testing::test_store(), "set_sync_config", Json{{"apiUrl", "http://a.test"}, {"deviceToken", TOKEN}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, Json(nullptr));
  EXPECT_EQ(current_api_url(), "http://a.test");
  EXPECT_EQ(current_token(), TOKEN);

  const Json refused[] = {
      Json{{"apiUrl", "http://b.test"}, {"deviceToken", nullptr}},
      Json{{"apiUrl", "http://b.test"}},
      Json{{"apiUrl", 42}, {"deviceToken", "tok-sync-a7f3d2-b"}},
      Json{{"deviceToken", "tok-sync-a7f3d2-b"}},
      Json(nullptr),
  };
  for (const Json& args : refused) {
    auto r = dispatch_sync(testing::test_store(), "set_sync_config", args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error().find("tok-sync"), std::string::npos) << r.error();
    EXPECT_EQ(current_api_url(), "http://a.test") << args.dump();
    EXPECT_EQ(current_token(), TOKEN) << args.dump();
  }
}

// ---- wire format ----

class SyncWireTest : public SyncFixture {};

TEST_F(SyncWireTest, BatchBodyIsCompactJsonWithEveryKeyInOrder) {
  Activity full;
  full.id = "a1";
  full.timestamp_start = parse_rfc3339("2025-03-14T09:30:05.250Z")->utc;
  full.timestamp_end = parse_rfc3339("2025-03-14T09:31:00Z")->utc;
  full.duration_seconds = 55;
  full.app_name = "Code";
  full.window_title = "main.cpp \"x\"";
  full.url = "https://x.test/a";
  full.client_id = "acme";
  full.project_id = "p1";
  full.category = "development";
  full.confidence_score = 0.8;
  full.is_meeting = true;
  full.synced = true;
  full.manually_corrected = true;
  full.custom_label = "Review";

  Activity bare;
  bare.id = "a2";
  bare.timestamp_start = parse_rfc3339("2025-03-14T09:31:00Z")->utc;
  bare.timestamp_end = parse_rfc3339("2025-03-14T09:32:00Z")->utc;
  bare.duration_seconds = 60;
  bare.app_name = "loginwindow";
  bare.window_title = "";
  bare.category = std::nullopt;
  bare.confidence_score = std::numeric_limits<double>::quiet_NaN();
  bare.is_idle = true;

  Activity infinite = bare;
  infinite.id = "a3";
  infinite.confidence_score = std::numeric_limits<double>::infinity();

  EXPECT_EQ(body_text(make_payload({full, bare, infinite})),
            R"({"appVersion":"0.2.2","osVersion":"linux","activities":[)"
            R"({"id":"a1","timestampStart":"2025-03-14T09:30:05.250Z","timestampEnd":"2025-03-14T09:31:00Z",)"
            R"("durationSeconds":55,"appName":"Code","windowTitle":"main.cpp \"x\"","url":"https://x.test/a",)"
            R"("clientId":"acme","projectId":"p1","category":"development","confidenceScore":0.8,"isIdle":false,)"
            R"("isMeeting":true,"manuallyCorrected":true,"customLabel":"Review"},)"
            R"({"id":"a2","timestampStart":"2025-03-14T09:31:00Z","timestampEnd":"2025-03-14T09:32:00Z",)"
            R"("durationSeconds":60,"appName":"loginwindow","windowTitle":"","url":null,"clientId":null,)"
            R"("projectId":null,"category":null,"confidenceScore":null,"isIdle":true,"isMeeting":false,)"
            R"("manuallyCorrected":false,"customLabel":null},)"
            R"({"id":"a3","timestampStart":"2025-03-14T09:31:00Z","timestampEnd":"2025-03-14T09:32:00Z",)"
            R"("durationSeconds":60,"appName":"loginwindow","windowTitle":"","url":null,"clientId":null,)"
            R"("projectId":null,"category":null,"confidenceScore":null,"isIdle":true,"isMeeting":false,)"
            R"("manuallyCorrected":false,"customLabel":null}]})");
}

TEST_F(SyncWireTest, BrokenUtf8InATitleDoesNotStopTheBatch) {
  Activity a = numbered_activity(1);
  a.window_title = "caf\xe9";
  const auto body = Json::parse(body_text(make_payload({a})));
  EXPECT_EQ(body["activities"][0]["windowTitle"], "caf\xef\xbf\xbd");
}

TEST(SyncEndpoint, StripsEveryTrailingSlashAndKeepsAnyPath) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://t.test", "https://t.test/api/sync"},
      {"https://t.test/", "https://t.test/api/sync"},
      {"https://t.test//", "https://t.test/api/sync"},
      {"https://t.test/tracker/", "https://t.test/tracker/api/sync"},
      {"", "/api/sync"},
  };
  for (const auto& [base, url] : rows) EXPECT_EQ(sync_endpoint(base), url) << base;
}

TEST(SyncResponseParse, AcceptsOnlyTwoUnsigned32BitCounts) {
  struct Row {
    const char* body;
    bool ok;
    std::uint32_t received = 0;
    std::uint32_t accepted = 0;
  };
  const Row rows[] = {
      {R"({"received":3,"accepted":0})", true, 3, 0},
      {R"({"accepted":1,"received":2,"note":"extra keys ignored"})", true, 2, 1},
      {" {\"received\":4294967295,\"accepted\":0}\n\t ", true, 4294967295u, 0},
      {"", false},
      {"   ", false},
      {R"({"received":3})", false},
      {R"({"accepted":3})", false},
      {R"({"received":-1,"accepted":0})", false},
      {R"({"received":4294967296,"accepted":0})", false},
      {R"({"received":3.0,"accepted":0})", false},
      {R"({"received":"3","accepted":0})", false},
      {R"({"received":null,"accepted":0})", false},
      {R"({"received":3,"accepted":0} x)", false},
      {R"([3,0])", false},
      {"oops", false},
  };
  for (const Row& row : rows) {
    auto r = parse_sync_response(row.body);
    EXPECT_EQ(r.has_value(), row.ok) << row.body;
    if (r && row.ok) {
      EXPECT_EQ(r->received, row.received) << row.body;
      EXPECT_EQ(r->accepted, row.accepted) << row.body;
    }
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << row.body;
    }
  }
  EXPECT_EQ(parse_sync_response(R"({"received":3})").error(), "missing field `accepted`");
}

// The upload's reply judgement against a real server, one answer per row.
TEST_F(SyncWireTest, UploadReplyJudgement) {
  using Handler = TestServer::Handler;
  struct Row {
    const char* name;
    Handler handler;
    std::string expected;  // "" for success; a text ending in "*" is a prefix
  };
  auto answer = [](int status, std::string body, std::string type = "application/json") -> Handler {
    return [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  };
  const std::vector<Row> rows = {
      {"200 valid", answer(200, R"({"received":1,"accepted":0})"), ""},
      {"201 valid", answer(201, R"({"received":1,"accepted":1})"), ""},
      {"200 empty body", answer(200, ""), "decode: *"},
      {"200 missing accepted", answer(200, R"({"received":1})"), "decode: missing field `accepted`"},
      {"200 negative", answer(200, R"({"received":-1,"accepted":0})"), "decode: *"},
      {"204 no body", answer(204, ""), "decode: *"},
      {"401", answer(401, "token revoked", "text/plain"), "http 401 Unauthorized: token revoked"},
      {"500 oops", answer(500, "oops", "text/plain"), "http 500 Internal Server Error: oops"},
      {"503 latin-1", answer(503, "\xe9" "chec", "text/plain; charset=iso-8859-1"),
       "http 503 Service Unavailable: \xc3\xa9" "chec"},
      {"302 without location", answer(302, "moved"), "http 302 Found: moved"},
      {"body that never ends", [this](const httplib::Request&, httplib::Response& res) {
         server.never_ending_body(res, 200, R"({"received":1,)");
       }, "send: *"},
      {"connection cut", [](const httplib::Request&, httplib::Response& res) { TestServer::drop_connection(res); },
       "send: *"},
  };
  const auto payload = make_payload({numbered_activity(1)});
  for (const Row& row : rows) {
    server.set_handler(row.handler);
    server.clear_requests();
    auto r = upload_batch(server.base_url() + "/", TOKEN, payload, seconds(2));
    if (row.expected.empty()) {
      EXPECT_TRUE(r) << row.name << ": " << r.error();
    } else if (row.expected.back() == '*') {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(r.error().rfind(row.expected.substr(0, row.expected.size() - 1), 0), 0u)
          << row.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(r.error(), row.expected) << row.name;
    }
    ASSERT_EQ(server.request_count(), 1u) << row.name;
    const auto req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/sync");
    EXPECT_EQ(req.header("Authorization"), std::string("Bearer ") + TOKEN);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_FALSE(req.has_header("Expect"));
    EXPECT_EQ(req.body, body_text(payload));
  }
}

TEST_F(SyncWireTest, UploadToAClosedPortOrABadUrlFailsWithSend) {
  const int port = [] {
    TestServer gone;
    return gone.port();
  }();
  for (const std::string& base : {"http://127.0.0.1:" + std::to_string(port), std::string("not a url"),
                                 std::string("file:///tmp")}) {
    auto r = upload_batch(base, TOKEN, make_payload({numbered_activity(1)}));
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().rfind("send: ", 0), 0u) << r.error();
    EXPECT_EQ(r.error().find(TOKEN), std::string::npos);
  }
}

TEST_F(SyncWireTest, HeartbeatAcceptsAnyAnswerAndFailsOnlyWithoutOne) {
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    res.status = req.path == "/err/api/sync" ? 500 : 404;
  });
  EXPECT_TRUE(send_heartbeat(server.base_url(), TOKEN));
  EXPECT_TRUE(send_heartbeat(server.base_url() + "/err/", TOKEN));
  ASSERT_EQ(server.request_count(), 2u);
  const auto beat = server.requests()[0];
  EXPECT_EQ(beat.method, "POST");
  EXPECT_EQ(beat.path, "/api/sync");
  EXPECT_EQ(beat.body, R"({"appVersion":"0.2.2","osVersion":"linux","activities":[]})");
  EXPECT_EQ(beat.header("Authorization"), std::string("Bearer ") + TOKEN);
  EXPECT_EQ(beat.header("Content-Type"), "application/json");

  server.set_handler([this](const httplib::Request&, httplib::Response& res) { server.never_ending_body(res, 200, ""); });
  auto r = send_heartbeat(server.base_url(), TOKEN, milliseconds(300));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("heartbeat: ", 0), 0u) << r.error();
}

// ---- passes ----

class SyncPassTest : public SyncFixture {};

TEST_F(SyncPassTest, BacklogOf600DrainsOldestFirstThenHeartbeats) {
  connect();
  // Inserted in shuffled order: the batch order must come from the start times.
  std::vector<int> order(600);
  for (int i = 0; i < 600; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) ASSERT_TRUE(testing::test_store().insert_activity(numbered_activity(i)));

  StderrCapture errors;
  LoopRunner loop(clock);
  clock.advance(SYNC_FIRST_WAIT - seconds(1));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(server.request_count(), 0u) << "no pass before 10 s";
  loop.advance_and_wait(seconds(1));

  const std::size_t sizes[] = {250, 250, 100};
  for (int pass = 0; pass < 3; ++pass) {
    if (pass > 0) {
      clock.advance(SYNC_INTERVAL - seconds(1));
      std::this_thread::sleep_for(milliseconds(20));
      EXPECT_EQ(server.request_count(), std::size_t(pass)) << "the next pass waits 300 s";
      loop.advance_and_wait(seconds(1));
    }
    ASSERT_EQ(server.request_count(), std::size_t(pass + 1));
    const auto ids = ids_in(server.requests()[pass]);
    ASSERT_EQ(ids.size(), sizes[pass]);
    for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], numbered_activity(int(pass * 250 + k)).id);
  }
  EXPECT_TRUE(unsynced_ids().empty());

  loop.next_pass();
  loop.next_pass();
  ASSERT_EQ(server.request_count(), 5u);
  EXPECT_EQ(body_json(server.requests()[3])["activities"], Json::array());
  EXPECT_EQ(body_json(server.requests()[4])["activities"], Json::array());
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SyncPassTest, AValidReplyMarksTheWholeBatchWhateverItAccepted) {
  connect();
  insert_numbered(0, 3);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"received":3,"accepted":0})", "application/json");
  });
  ASSERT_TRUE(run_sync_pass(testing::test_store()));
  EXPECT_TRUE(unsynced_ids().empty());
}

TEST_F(SyncPassTest, FailedUploadsLeaveRowsUnsyncedAndTheLoopLogsEachPassWithoutBackOff) {
  connect();
  insert_numbered(0, 4);
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content("invalid token", "text/plain");
  });
  StderrCapture errors;
  {
    LoopRunner loop(clock);
    loop.first_pass();
    loop.next_pass();
  }
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(unsynced_ids().size(), 4u);
  const std::string line = "[sync] batch failed: http 401 Unauthorized: invalid token\n";
  EXPECT_EQ(errors.text(), line + line);
}

TEST_F(SyncPassTest, ManualPassLogsItsFailuresUnderItsOwnPrefix) {
  insert_numbered(0, 2);
  const int closed = [] {
    TestServer gone;
    return gone.port();
  }();
  struct Row {
    const char* name;
    std::string base;
    TestServer::Handler handler;
    std::string starts;
  };
  const std::vector<Row> rows = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(closed), nullptr, "[sync] manual sync failed: send: "},
      {"500", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) {
         res.status = 500;
         res.set_content("oops", "text/plain");
       },
       "[sync] manual sync failed: http 500 Internal Server Error: oops\n"},
      {"garbage", server.base_url(),
       [](const httplib::Request&, httplib::Response& res) { res.set_content("<html>", "text/html"); },
       "[sync] manual sync failed: decode: "},
  };
  for (const Row& row : rows) {
    set_sync_config(row.base, TOKEN);
    if (row.handler) server.set_handler(row.handler);
    StderrCapture errors;
    manual_sync_pass(testing::test_store());
    const std::string text = errors.text();
    EXPECT_EQ(text.rfind(row.starts, 0), 0u) << row.name << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << row.name;
    EXPECT_EQ(text.find(TOKEN), std::string::npos) << row.name;
    EXPECT_EQ(unsynced_ids().size(), 2u) << row.name;
  }
}

TEST_F(SyncPassTest, StoreErrorsEndThePassWithTheStoreText) {
  connect();
  insert_numbered(0, 2);
  orbanel::testing::exec_sql(
      "CREATE TRIGGER refuse_mark BEFORE UPDATE OF synced ON activities BEGIN SELECT RAISE(ABORT, 'mark refused'); "
      "END");
  auto r = run_sync_pass(testing::test_store());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mark refused");
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(unsynced_ids().size(), 2u);

  orbanel::testing::exec_sql("ALTER TABLE activities RENAME TO moved_away");
  r = run_sync_pass(testing::test_store());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("no such table: activities"), std::string::npos) << r.error();
  EXPECT_EQ(server.request_count(), 1u) << "nothing is sent when the store cannot be read";
}

TEST_F(SyncPassTest, WithoutATokenTheLoopWakesAndDoesNothing) {
  ::setenv(API_URL_ENV, server.base_url().c_str(), 1);
  insert_numbered(0, 2);
  StderrCapture errors;
  {
    LoopRunner loop(clock);
    loop.first_pass();
    loop.next_pass();
    loop.next_pass();
  }
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(errors.text(), "");
}

// The mend: a row edited while its batch is in flight keeps its edit unsynced.
TEST_F(SyncPassTest, ARowEditedWhileItsUploadIsInFlightStaysUnsyncedAndGoesAgainEdited) {
  struct Row {
    const char* name;
    const char* id;
    std::expected<void, std::string> (*edit)();
    const char* key;  // the wire key the edit changes
  };
  const Row rows[] = {
      {"label", "act-0001", [] { return testing::test_store().update_activity_label("act-0001", "Client call"); }, "customLabel"},
      {"times", "act-0000",
       [] { return testing::test_store().update_activity_times("act-0000", "2025-03-14T07:55:00Z", "2025-03-14T08:00:30Z", 330); },
       "durationSeconds"},
      {"client", "act-0002", [] { return testing::test_store().update_activity_client("act-0002", "acme"); }, "clientId"},
      {"monitor extends the last block", "act-0002",
       []() -> std::expected<void, std::string> {
         const Activity last = numbered_activity(2);
         auto r = testing::test_store().try_extend_last_activity(last.app_name, last.window_title, false, false, last.timestamp_end,
                                           last.timestamp_end + seconds(3), 3);
         if (!r) return std::unexpected(r.error());
         if (!*r) return std::unexpected(std::string("not extended"));
         return {};
       },
       "durationSeconds"},
  };
  connect();
  for (const Row& row : rows) {
    orbanel::testing::exec_sql("DELETE FROM activities");
    insert_numbered(0, 3);
    server.clear_requests();
    server.rearm();
    server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
      server.hold();
      answer_ok(req, res);
    });

    std::expected<void, std::string> pass;
    std::thread in_flight([&] { pass = run_sync_pass(testing::test_store()); });
    ASSERT_TRUE(server.wait_for_held(1)) << row.name;
    auto edited = row.edit();
    ASSERT_TRUE(edited) << row.name << ": " << edited.error();
    server.release();
    in_flight.join();
    ASSERT_TRUE(pass) << row.name << ": " << pass.error();
    EXPECT_EQ(unsynced_ids(), std::vector<std::string>{row.id}) << row.name;

    // The next pass carries the edited row alone, in its edited form.
    server.set_handler(answer_ok);
    ASSERT_TRUE(run_sync_pass(testing::test_store())) << row.name;
    ASSERT_EQ(server.request_count(), 2u) << row.name;
    const auto first = body_json(server.requests()[0])["activities"];
    const auto second = body_json(server.requests()[1])["activities"];
    ASSERT_EQ(second.size(), 1u) << row.name;
    EXPECT_EQ(second[0]["id"], row.id);
    const auto before = std::find_if(first.begin(), first.end(), [&](const Json& a) { return a["id"] == row.id; });
    ASSERT_NE(before, first.end());
    EXPECT_NE((*before)[row.key], second[0][row.key]) << row.name;
    EXPECT_TRUE(unsynced_ids().empty()) << row.name;
  }
}

TEST_F(SyncPassTest, ARowEditedAfterItWasSyncedIsSentAgainUnderTheSameId) {
  connect();
  insert_numbered(0, 3);
  ASSERT_TRUE(run_sync_pass(testing::test_store()));
  ASSERT_TRUE(testing::test_store().update_activity_label("act-0001", "Planning"));
  ASSERT_TRUE(run_sync_pass(testing::test_store()));
  ASSERT_EQ(server.request_count(), 2u);
  const auto again = body_json(server.requests()[1])["activities"];
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], "act-0001");
  EXPECT_EQ(again[0]["customLabel"], "Planning");
  EXPECT_EQ(again[0]["manuallyCorrected"], true);
  EXPECT_TRUE(unsynced_ids().empty());
}

TEST_F(SyncPassTest, SyncNowCommandReturnsNullAtOnceAndItsPassRunsOnItsOwnThread) {
  connect();
  insert_numbered(0, 2);
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    server.hold();
    answer_ok(req, res);
  });
  const auto started = steady_clock::now();
  auto answer = dispatch_sync(testing::test_store(), "sync_now", Json::object());
  EXPECT_LT(steady_clock::now() - started, seconds(2));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  ASSERT_TRUE(server.wait_for_held(1));
  EXPECT_EQ(unsynced_ids().size(), 2u);
  server.release();
  for (int i = 0; i < 500 && !unsynced_ids().empty(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(unsynced_ids().empty());
  std::this_thread::sleep_for(milliseconds(50));  // let the detached pass return before the store goes
}

TEST_F(SyncPassTest, OverlappingLoopAndManualPassesBothUploadAndBothMark) {
  connect();
  insert_numbered(0, 5);
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    server.hold();
    answer_ok(req, res);
  });
  StderrCapture errors;
  LoopRunner loop(clock);
  clock.advance(SYNC_FIRST_WAIT);  // the loop's pass starts and is held by the server
  ASSERT_TRUE(server.wait_for_held(1));
  std::thread manual([] { manual_sync_pass(testing::test_store()); });
  ASSERT_TRUE(server.wait_for_held(2));
  server.release();
  manual.join();
  ASSERT_TRUE(clock.wait_for_sleep_count(2));
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(ids_in(server.requests()[0]), ids_in(server.requests()[1]));
  EXPECT_EQ(ids_in(server.requests()[0]).size(), 5u);
  EXPECT_TRUE(unsynced_ids().empty());
  EXPECT_EQ(errors.text(), "");
}

TEST_F(SyncPassTest, StartSyncLoopReturnsAtOnceAndPassesFollowTheClock) {
  // The sync thread is never stopped, so it gets a clock of its own that outlives the test and
  // is never moved again once the test is over.
  auto* own_clock = new FakeClock();
  set_app_clock(own_clock);
  connect();
  insert_numbered(0, 1);
  const auto started = steady_clock::now();
  ASSERT_TRUE(start_sync_loop(testing::test_store()));
  EXPECT_LT(steady_clock::now() - started, seconds(2));
  ASSERT_TRUE(own_clock->wait_for_sleep_count(1));
  EXPECT_EQ(server.request_count(), 0u);
  own_clock->advance(SYNC_FIRST_WAIT);
  ASSERT_TRUE(own_clock->wait_for_sleep_count(2));
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(unsynced_ids().empty());
  own_clock->advance(SYNC_INTERVAL);
  ASSERT_TRUE(own_clock->wait_for_sleep_count(3));
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_EQ(body_json(server.requests()[1])["activities"], Json::array());  // heartbeat
}

}  // namespace
}  // namespace orbanel
