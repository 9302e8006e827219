// The agency server over real HTTP on 127.0.0.1, driven by the app's own clients: the tracker's
// sync passes and wire client, the remote assistant, and the page's request of the token probe
// and the team summary (the shell's HTTP facility). The protocol runs on both stores; the limits
// and refusals, which do not depend on the store, on SQLite.
#include "api/device_api.h"

#include <gmock/gmock.h>
#include <libpq-fe.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "api/agency_server.h"
#include "core/config/agency_config.h"
#include "core/assistant/assistant.h"
#include "core/store/sqlite.h"
#include "core/store/store.h"
#include "core/sync/sync_pass.h"
#include "core/sync/sync_wire.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "shell/tracker/http_facility.h"
#include "support/hostile_clients.h"
#include "server/store_kinds.h"
#include "support/scratch_postgres.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Parses an RFC 3339 literal and keeps its UTC instant; the result is dereferenced without a
// check, so only the well-formed fixed literals of this file are passed in.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Friday 2025-03-14, 16:00 in the agency's zone (UTC+1 in March).
constexpr const char* NOW = "2025-03-14T15:00:00Z";
// start_server sets TZ to this zone, so NOW, 15:00 UTC, is 16:00 local and the local day is
// 2025-03-14.
constexpr const char* ZONE = "Europe/Madrid";

// Builds one tracked block whose end is start plus seconds and whose duration matches, e.g.
// "t-code" at 08:00Z for 3600 s ends at 09:00Z; the window title is "app - id", which the team
// summary later shows as "Code - a1", and the confidence is fixed at 0.75.
Activity block(const std::string& id, const char* start, std::int64_t seconds, const char* app,
               std::optional<std::string> client, std::optional<std::string> category) {
  Activity a;
  a.id = id;
  a.timestamp_start = at(start);
  a.timestamp_end = a.timestamp_start + std::chrono::seconds(seconds);
  a.duration_seconds = seconds;
  a.app_name = app;
  a.window_title = std::string(app) + " - " + id;
  a.client_id = std::move(client);
  a.category = std::move(category);
  a.confidence_score = 0.75;
  return a;
}

// Orders by (start, id) so that the order a store returns rows in cannot affect the comparison,
// then passes each activity through its wire form, so two lists compare equal exactly when they
// carry the same wire content.
std::vector<Json> wire_sorted(std::vector<Activity> list) {
  std::sort(list.begin(), list.end(), [](const Activity& a, const Activity& b) {
    return std::tie(a.timestamp_start, a.id) < std::tie(b.timestamp_start, b.id);
  });
  std::vector<Json> out;
  for (const Activity& a : list) out.push_back(to_json(to_wire(a)));
  return out;
}

// The page's request through the shell's facility: {status, body}.
Json page_get(const std::string& base, const std::string& path, std::optional<std::string> token) {
  // If the facility itself fails, a failure is recorded and a {status 0, empty body} reply is
  // returned, so the caller's status checks fail instead of reading a missing value.
  auto r = page_http_get(PageHttpGet{base, path, std::move(token)});
  EXPECT_TRUE(r) << r.error();
  return r.value_or(Json{{"status", 0}, {"body", ""}});
}

// A server with two members on a store, the tracker's own store beside it, and the fake clock
// and platform of the app.
class ServerFixture {
 protected:
  // The order matters: TZ is set before anything computes local days, the fake clock is installed
  // before the stores and server read time, and crypto is initialised before tokens are made and
  // hashed. When the store kind cannot be opened here, the helper fills skip and the test is
  // skipped rather than failed; the members are added last, through the store the server already
  // uses.
  void start_server(const std::string& kind, ServerOptions options = {}) {
    ::setenv("TZ", ZONE, 1);
    ::tzset();
    set_app_clock(&clock);
    test::open_fresh_store(app_dir);
    ASSERT_TRUE(init_crypto());
    std::string skip;
    store = test_stores::open_store_of_kind(kind, server_dir, skip, 4, &conninfo);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(store);
    restart(std::move(options));
    ana = add("Ana", ROLE_ADMIN, ana_token);
    luis = add("Luis", ROLE_MEMBER, luis_token);
  }

  // A new server with other options on the same store and members.
  void restart(ServerOptions options, bool log = false) {
    // The previous server is released before a new one starts on the same store. The log argument
    // overwrites options.log_requests, so a flag set in the options themselves has no effect.
    server.reset();
    options.log_requests = log;
    auto s = AgencyServer::start(*store, options);
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    base = server->base_url();
  }

  // Clears the app clock pointer so nothing reads the fixture's FakeClock after the fixture is
  // destroyed.
  void stop_server() {
    if (server) server->stop();
    set_app_clock(nullptr);
  }

  // Only the token's hash reaches the store; the plain token is written back through the reference
  // for the clients to send. On failure a default Member is returned after recording the error.
  Member add(const std::string& name, const char* role, std::string& token) {
    token = new_device_token();
    auto m = store->add_member(name, role, token_hash(token));
    EXPECT_TRUE(m) << m.error();
    return m.value_or(Member{});
  }

  // The tracker's sync passes until a batch comes back short, as its loop runs them.
  void sync_all() {
    // Each pass uploads at most one batch; a pass that uploads fewer than SYNC_BATCH_SIZE means
    // the backlog is empty. A pass that uploads exactly a full batch leads to one more pass, which
    // then uploads fewer. Twenty passes without a short one fail the test.
    for (int pass = 0; pass < 20; ++pass) {
      auto r = run_sync_pass(test::test_store(), platform.os_name());
      ASSERT_TRUE(r) << r.error();
      if (r->uploaded < std::size_t(SYNC_BATCH_SIZE)) return;
    }
    FAIL() << "the backlog did not drain";
  }

  // The fake clock starts at NOW, and advancing it is how the rate-limit tests refill budgets and
  // how last_seen moves.
  FakeClock clock{at(NOW)};
  FakePlatform platform;
  test::TempDir app_dir;
  test::TempDir server_dir;
  std::unique_ptr<ServerStore> store;
  // Filled by open_store_of_kind only for PostgreSQL; HeldWriter uses it to open a second
  // connection of its own.
  std::string conninfo;  // PostgreSQL's
  std::unique_ptr<AgencyServer> server;
  std::string base;
  std::string ana_token, luis_token;
  Member ana, luis;
};

// Luis's tracked days in the tracker's store: today with clients, a meeting, idle time, a block
// without client or category, one just after local midnight (still yesterday in UTC); yesterday;
// Monday; and an old backlog that makes the upload take more than one batch.
void track_luis_days() {
  // "t-night" at 23:30Z on the 13th is 00:30 local on the 14th, so it belongs to today. Today's
  // non-idle seconds are 600 + 3600 + 1800 + 1200 + 59 + 300 = 7559, with the 600 idle seconds
  // apart; "t-slack" ends at 14:55Z, the latest, so it is the current app. Casa Lumbre has 4200 s
  // today against Verdemar's 3000 s.
  const std::vector<Activity> days = {
      block("t-night", "2025-03-13T23:30:00Z", 600, "Code", "casa-lumbre", "development"),
      block("t-code", "2025-03-14T08:00:00Z", 3600, "Code", "casa-lumbre", "development"),
      [] {
        auto a = block("t-meet", "2025-03-14T09:30:00Z", 1800, "zoom.us", "verdemar-hoteles", "meeting");
        a.is_meeting = true;
        return a;
      }(),
      [] {
        auto a = block("t-idle", "2025-03-14T10:00:00Z", 600, "loginwindow", std::nullopt, "idle");
        a.is_idle = true;
        return a;
      }(),
      block("t-figma", "2025-03-14T11:00:00Z", 1200, "Figma", "verdemar-hoteles", "design"),
      block("t-misc", "2025-03-14T12:00:00Z", 59, "Finder", std::nullopt, std::nullopt),
      block("t-slack", "2025-03-14T14:50:00Z", 300, "Slack", "internal", "communication"),
      block("y-code", "2025-03-13T09:00:00Z", 7200, "Code", "verdemar-hoteles", "development"),
      block("mon-andes", "2025-03-10T09:00:00Z", 3600, "Chrome", "andes-outdoor", "research"),
  };
  // An ASSERT here returns only from this helper; the caller goes on with whatever was inserted.
  for (const Activity& a : days) ASSERT_TRUE(test::test_store().insert_activity(a));
  // Three hundred one-minute blocks: day is 1 + i/24 and hour is i % 24, so old-000 starts
  // 2025-01-01T00:00Z and old-299 starts 2025-01-13T11:00Z; the minute is always 0, so every start
  // differs.
  for (int i = 0; i < 300; ++i) {
    char id[16], start[32];
    std::snprintf(id, sizeof id, "old-%03d", i);
    std::snprintf(start, sizeof start, "2025-01-%02dT%02d:%02d:00Z", 1 + i / 24, i % 24, 0);
    ASSERT_TRUE(test::test_store().insert_activity(block(id, start, 60, "Mail", "bodega-alcor", "email")));
  }
}

// Each test runs once per store kind named in INSTANTIATE_TEST_SUITE_P, with fresh stores, a fresh
// server and fresh members.
class ServerProtocolTest : public ServerFixture, public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { start_server(GetParam()); }
  void TearDown() override { stop_server(); }
};

TEST_P(ServerProtocolTest, TheTrackersPassesStoreEveryActivityOnceInItsNewestVersion) {
  track_luis_days();
  // Everything unsynced before the first pass, with a limit far above the 309 tracked blocks; this
  // list is what the server must end up holding.
  auto tracked = test::test_store().get_unsynced(100'000);
  ASSERT_TRUE(tracked);
  // Points the tracker's sync at this server with Luis's token, so the uploads are filed under
  // Luis.
  set_sync_config(base, luis_token);
  sync_all();
  auto unsynced = test::test_store().get_unsynced(10);
  ASSERT_TRUE(unsynced);
  EXPECT_TRUE(unsynced->empty());

  auto stored = store->activities_of(luis.id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->size(), tracked->size());
  // Size and wire content both match, so each activity was stored once; Ana's empty list shows
  // that uploads are filed under the token's member and not elsewhere.
  EXPECT_EQ(wire_sorted(*stored), wire_sorted(*tracked));
  EXPECT_TRUE(store->activities_of(ana.id)->empty());

  // A correction goes out again under its id and replaces the stored version.
  ASSERT_TRUE(test::test_store().update_activity_label("t-figma", "Propuesta Verdemar"));
  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(pass->uploaded, 1u);
  stored = store->activities_of(luis.id);
  ASSERT_EQ(stored->size(), tracked->size());
  const auto figma = std::find_if(stored->begin(), stored->end(), [](const Activity& a) { return a.id == "t-figma"; });
  ASSERT_NE(figma, stored->end());
  EXPECT_EQ(figma->custom_label, "Propuesta Verdemar");
  EXPECT_TRUE(figma->manually_corrected);

  // A heartbeat is a contact too.
  clock.advance(minutes(7));
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform.os_name()));
  auto members = store->members();
  ASSERT_TRUE(members);
  const auto me = std::find_if(members->begin(), members->end(), [](const Member& m) { return m.name == "Luis"; });
  EXPECT_EQ(me->last_seen, clock.now());
}

TEST_P(ServerProtocolTest, TheTokenProbeNamesTheMemberAndARevokedTokenIsRefusedAtOnce) {
  // The probe's body names the member behind the token: id, name and role.
  Json probe = page_get(base, "/api/sync", luis_token);
  EXPECT_EQ(probe["status"], 200);
  EXPECT_EQ(Json::parse(probe["body"].get<std::string>()),
            (Json{{"member", Json{{"id", luis.id}, {"name", "Luis"}, {"role", "member"}}}}));

  EXPECT_EQ(page_get(base, "/api/sync", std::nullopt)["status"], 401);
  // A token with one extra character is refused like a missing one.
  EXPECT_EQ(page_get(base, "/api/sync", luis_token + "x")["status"], 401);

  // Revocation goes through the store while the server runs, and the very next request with that
  // token is refused without a restart.
  ASSERT_EQ(store->revoke_member("Luis"), true);
  EXPECT_EQ(page_get(base, "/api/sync", luis_token)["status"], 401);
  set_sync_config(base, luis_token);
  // Gives the pass something to upload, so the refusal comes from an upload; the wire client
  // reports it as an error starting with the status line.
  ASSERT_TRUE(test::test_store().insert_activity(
      block("late", "2025-03-14T14:00:00Z", 60, "Code", std::nullopt, "development")));
  auto pass = run_sync_pass(test::test_store(), platform.os_name());
  ASSERT_FALSE(pass);
  EXPECT_THAT(pass.error(), StartsWith("http 401 Unauthorized: "));
  // Revoking Luis leaves Ana's token working.
  EXPECT_EQ(page_get(base, "/api/sync", ana_token)["status"], 200);
}

TEST_P(ServerProtocolTest, TheAssistantAnswersFromTheUploadsWhatTheAppAnswersFromItsOwnStore) {
  track_luis_days();
  set_sync_config(base, luis_token);
  sync_all();
  // The app's own answers read daily summaries from the tracker's store, the same data the server
  // received through sync_all.
  const DaySummaryReader app_reader = [](const std::string& date) {
    return test::test_store().get_daily_summary(date);
  };
  // The questions mix cases, accents, Spanish and English, and client names written as "VERDEMAR"
  // or "casa lumbre"; each remote answer must equal the local one word for word.
  for (const char* question :
       {"hola", "¿Qué hice AYER?", "¿Soy productivo hoy?", "¿Cómo va esta semana?", "ranking del mes",
        "top clients this week", "¿Cuánto tiempo llevo con VERDEMAR esta semana?", "casa lumbre"}) {
    SCOPED_TRACE(question);
    auto remote = ask_remote(question, base, luis_token);
    ASSERT_TRUE(remote) << remote.error();
    EXPECT_EQ(*remote, ask_local(app_reader, question));
  }
  // The answers are about the caller's own activities.
  auto hers = ask_remote("hola", base, ana_token);
  ASSERT_TRUE(hers) << hers.error();
  EXPECT_EQ(*hers, "No activity recorded for today.");
}

TEST_P(ServerProtocolTest, TheTeamSummaryShowsTodayToAdminsForEveryoneAndToMembersForThemselves) {
  track_luis_days();
  set_sync_config(base, luis_token);
  sync_all();
  // Ana's device uploads through the same wire client.
  auto upload = upload_batch(
      base, ana_token,
      make_payload(platform.os_name(), {block("a1", "2025-03-14T07:00:00Z", 5400, "Code", "nube-fit", "development"),
                                        block("a2", "2025-03-13T07:00:00Z", 999, "Code", "nube-fit", "development")}));
  ASSERT_TRUE(upload) << upload.error();
  EXPECT_EQ(upload->received, 2u);
  EXPECT_EQ(upload->accepted, 2u);

  // The app's own summary of 2025-03-14 is the reference that Luis's row must match field by
  // field.
  auto app_day = test::test_store().get_daily_summary("2025-03-14");
  ASSERT_TRUE(app_day);
  Json reply = page_get(base, "/api/team-summary", ana_token);
  ASSERT_EQ(reply["status"], 200) << reply["body"];
  Json team = Json::parse(reply["body"].get<std::string>());
  EXPECT_EQ(team["asRole"], "admin");
  ASSERT_EQ(team["members"].size(), 2u);
  // Ana comes first and Luis second in the reply's members list.
  const Json& a = team["members"][0];
  const Json& l = team["members"][1];
  EXPECT_EQ(a["name"], "Ana");
  EXPECT_EQ(a["role"], "admin");
  EXPECT_EQ(a["totalSeconds"], 5400);
  EXPECT_EQ(a["currentApp"], "Code");
  EXPECT_EQ(a["currentWindow"], "Code - a1");
  // The clock was not advanced, so every member's last contact is NOW.
  EXPECT_EQ(a["lastSeenAt"], NOW);
  EXPECT_EQ(a["byClient"],
            Json::parse(R"([{"clientId":"nube-fit","clientName":"NubeFit","seconds":5400,"color":"#a855f7"}])"));

  EXPECT_EQ(l["id"], luis.id);
  EXPECT_EQ(l["name"], "Luis");
  EXPECT_EQ(l["role"], "member");
  EXPECT_EQ(l["totalSeconds"], app_day->total_seconds);
  EXPECT_EQ(l["productiveSeconds"], app_day->productive_seconds);
  EXPECT_EQ(l["meetingSeconds"], app_day->meeting_seconds);
  EXPECT_EQ(l["idleSeconds"], app_day->idle_seconds);
  EXPECT_EQ(l["byClient"], to_json(app_day->by_client));
  EXPECT_EQ(l["byClient"][0]["clientName"], "Casa Lumbre");           // the main client first, with its colour
  // 7559 seconds: t-night's 600 s count for the 14th although it starts on the 13th in UTC, while
  // t-idle's 600 s are left out of the total.
  EXPECT_EQ(l["totalSeconds"], 600 + 3600 + 1800 + 1200 + 59 + 300);  // the block after local midnight counts
  EXPECT_EQ(l["currentApp"], "Slack");
  EXPECT_EQ(l["lastSeenAt"], NOW);

  // A member's view holds one row, his own, identical to his row in the admin's view.
  Json own = Json::parse(page_get(base, "/api/team-summary", luis_token)["body"].get<std::string>());
  EXPECT_EQ(own["asRole"], "member");
  ASSERT_EQ(own["members"].size(), 1u);
  EXPECT_EQ(own["members"][0], l);

  // A revoked member leaves the team's view.
  ASSERT_EQ(store->revoke_member("Luis"), true);
  team = Json::parse(page_get(base, "/api/team-summary", ana_token)["body"].get<std::string>());
  ASSERT_EQ(team["members"].size(), 1u);
  EXPECT_EQ(team["members"][0]["name"], "Ana");
}

// What another process holding the store's writer looks like: a tool's transaction on SQLite,
// a lock the member's upload takes on PostgreSQL. Released on destruction.
class HeldWriter {
 public:
  // For SQLite, BEGIN IMMEDIATE takes the database's write lock on a separate connection and keeps
  // it until COMMIT. For PostgreSQL, an open transaction locks the member's row with FOR UPDATE,
  // so an upload that needs that row waits until this connection ends.
  HeldWriter(const std::string& kind, const std::filesystem::path& sqlite_file, const std::string& conninfo,
             const std::string& member_id) {
    if (kind == "sqlite") {
      auto c = sqlite::open(sqlite_file.string());
      EXPECT_TRUE(c && sqlite::exec(c->get(), "BEGIN IMMEDIATE"));
      if (c) sqlite_ = std::move(*c);
    } else {
      // An upload holds its member's row until it commits; this connection holds it first.
      pg_ = PQconnectdb(conninfo.c_str());
      const char* values[] = {member_id.c_str()};
      PQclear(PQexec(pg_, "BEGIN"));
      PQclear(
          PQexecParams(pg_, "SELECT 1 FROM members WHERE id = $1 FOR UPDATE", 1, nullptr, values, nullptr, nullptr, 0));
    }
  }
  ~HeldWriter() {
    // Committing releases SQLite's write lock; closing the PostgreSQL connection ends its open
    // transaction and with it the row lock.
    if (sqlite_.get()) (void)sqlite::exec(sqlite_.get(), "COMMIT");
    if (pg_) PQfinish(pg_);
  }

 private:
  // Holds a connection only in the SQLite case; the destructor tests it to know whether to commit.
  sqlite::Connection sqlite_;
  // Set only in the PostgreSQL case; null otherwise, so the destructor skips it.
  PGconn* pg_ = nullptr;
};

TEST_P(ServerProtocolTest, ReadsAreAnsweredWhileUploadsWaitForTheStoresWriter) {
  // Taken before any upload starts, so every upload below has to wait for it.
  auto held = std::make_unique<HeldWriter>(GetParam(), server_dir.path() / "server.db", conninfo, luis.id);
  // More uploads than the store has writing connections: each waits holding one.
  std::vector<std::future<Result<SyncResponse>>> uploads;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value so each upload carries its own id, w0 to w5; the rest is captured by
    // reference and outlives the futures, which are all collected before the test ends.
    uploads.push_back(std::async(std::launch::async, [&, i] {
      return upload_batch(base, luis_token,
                          make_payload(platform.os_name(),
                                       {block("w" + std::to_string(i), NOW, 5, "Code", std::nullopt, std::nullopt)}));
    }));
  }
  // Half a second for the uploads to reach the server and block; none may have finished while the
  // writer is held.
  std::this_thread::sleep_for(milliseconds(500));
  for (auto& u : uploads) EXPECT_EQ(u.wait_for(seconds(0)), std::future_status::timeout) << "the writer is held";
  httplib::Client c(base);
  // A read that queued behind the blocked uploads would run into this three-second timeout and
  // fail the assertion.
  c.set_read_timeout(3, 0);
  for (const char* path : {"/api/team-summary", "/api/sync"}) {
    SCOPED_TRACE(path);
    auto res = c.Get(path, {{"Authorization", "Bearer " + ana_token}});
    ASSERT_TRUE(res) << "a read waited behind the uploads";
    EXPECT_EQ(res->status, 200);
  }
  auto answer = ask_remote("hola", base, ana_token);
  EXPECT_TRUE(answer) << answer.error();
  // Releasing the writer lets all six uploads finish, and six distinct ids are stored.
  held.reset();
  for (auto& u : uploads) {
    auto r = u.get();
    EXPECT_TRUE(r) << r.error();
  }
  EXPECT_EQ(store->activities_of(luis.id)->size(), 6u);
}

TEST_P(ServerProtocolTest, HealthzShowsTheStoresStateWithoutAToken) {
  httplib::Client c(base);
  auto res = c.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // No token is sent; the reply names the store kind of this run and the two members added in
  // start_server.
  EXPECT_EQ(Json::parse(res->body), (Json{{"status", "ok"}, {"store", Json{{"kind", GetParam()}, {"members", 2}}}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerProtocolTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// ---- limits and refusals (SQLite) ----

class ServerLimitsTest : public ServerFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    // A 64 KiB body limit, 65536 bytes, as quoted in the 413 reasons below; the large burst keeps
    // this file's many requests clear of the member rate limit.
    o.max_body_bytes = 64 * 1024;
    o.rate_burst = 1000;
    start_server("sqlite", std::move(o));
  }
  void TearDown() override { stop_server(); }

  // A new client for each request, so one refusal that closes the connection does not affect the
  // next request.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }
};

TEST_F(ServerLimitsTest, RefusalsCarryTheirStatusAndAShortReason) {
  const std::string good_batch = body_text(
      make_payload(platform.os_name(), {block("g", NOW, 5, "Code", std::nullopt, std::nullopt)}));
  // A batch that is valid except that isIdle is a string, to reach the per-field type check.
  Json wrong_type = Json::parse(good_batch);
  wrong_type["activities"][0]["isIdle"] = "no";
  struct Row {
    const char* name;
    std::function<httplib::Result(httplib::Client&)> send;
    int status;
    std::string reason;
  };
  // The body "{\"appVersion\":" is 14 bytes, and the reason names byte 15, the first position past
  // its end where a value was expected; the log test's 15-byte body gives byte 16 the same way.
  // The 60,000 brackets stay under the body limit, so the parser's depth limit is what refuses
  // them.
  const std::vector<Row> rows = {
      {"no token", [&](httplib::Client& c) { return c.Get("/api/sync"); }, 401, "missing or malformed bearer token"},
      {"another scheme",
       [&](httplib::Client& c) {
         return c.Get("/api/team-summary", {{"Authorization", "Basic " + luis_token}});
       },
       401, "missing or malformed bearer token"},
      {"an unknown token", [&](httplib::Client& c) { return c.Get("/api/team-summary", bearer("ot_dev_0000")); }, 401,
       "invalid or revoked token"},
      {"the token is checked before the body",
       [&](httplib::Client& c) { return c.Post("/api/sync", bearer("nope"), "{", "application/json"); }, 401,
       "invalid or revoked token"},
      {"not JSON",
       [&](httplib::Client& c) {
         return c.Post("/api/sync", bearer(luis_token), "{\"appVersion\":", "application/json");
       },
       400, "invalid JSON at byte 15"},
      {"a wrong type",
       [&](httplib::Client& c) {
         return c.Post("/api/sync", bearer(luis_token), wrong_type.dump(), "application/json");
       },
       400, "activities[0]: `isIdle` must be true or false"},
      {"nesting far deeper than any batch",
       [&](httplib::Client& c) {
         return c.Post("/api/sync", bearer(luis_token), std::string(60'000, '['), "application/json");
       },
       400, "JSON nested deeper than 64 levels"},
      {"a question that is not text",
       [&](httplib::Client& c) {
         return c.Post("/api/assistant", bearer(luis_token), R"({"question":42})", "application/json");
       },
       400, "`question` must be a string"},
      {"a declared body over the limit",
       [&](httplib::Client& c) {
         return c.Post("/api/sync", bearer(luis_token), std::string(65 * 1024, ' '), "application/json");
       },
       413, "the body is larger than 65536 bytes"},
      {"a chunked body over the limit",
       [&](httplib::Client& c) {
         // No length is declared: 8 KiB pieces are streamed until 200 KiB, so the limit has to be
         // applied to the bytes actually read.
         return c.Post(
             "/api/sync", bearer(luis_token),
             [](std::size_t offset, httplib::DataSink& sink) {
               if (offset >= 200 * 1024) {
                 sink.done();
                 return true;
               }
               const std::string piece(8 * 1024, ' ');
               return sink.write(piece.data(), piece.size());
             },
             "application/json");
       },
       413, "the body is larger than 65536 bytes"},
      {"an unknown path", [&](httplib::Client& c) { return c.Get("/api/nothing", bearer(luis_token)); }, 404,
       "no such request"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = client();
    auto res = row.send(c);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, row.status);
    // Every refusal's body is exactly {"error": reason}, with no other fields.
    EXPECT_EQ(Json::parse(res->body), (Json{{"error", row.reason}}));
  }
  // Nothing refused was stored, and the server still serves.
  EXPECT_TRUE(store->activities_of(luis.id)->empty());
  auto c = client();
  auto ok = c.Post("/api/sync", bearer(luis_token), good_batch, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"received":1,"accepted":1})");
}

TEST_F(ServerLimitsTest, TheTrackersOwnUploadOverTheLimitGets413BeforeItsBodyIsSent) {
  Activity huge = block("h", NOW, 5, "Code", std::nullopt, std::nullopt);
  // A 2 MiB window title puts the batch far over the 64 KiB limit; the wire client reports the
  // status line as its error prefix.
  huge.window_title = std::string(2 * 1024 * 1024, 'x');
  auto r = upload_batch(base, luis_token, make_payload(platform.os_name(), {huge}));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), StartsWith("http 413 Payload Too Large: "));
}

// A burst of 3 refilling at one request per second: three probes pass, the fourth is refused with
// Retry-After 1, and after one second of fake clock one more passes and the next is refused again.
TEST_F(ServerLimitsTest, EachMemberHasARequestBudgetThatRefillsWithTime) {
  ServerOptions o;
  o.rate_burst = 3;
  o.rate_per_second = 1;
  restart(o);
  auto status = [&](const std::string& token) { return page_get(base, "/api/sync", token)["status"].get<int>(); };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(luis_token), 200) << i;
  auto c = client();
  auto refused = c.Get("/api/sync", bearer(luis_token));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
  // Ana's requests are counted against her own budget, not Luis's.
  EXPECT_EQ(status(ana_token), 200) << "another member's budget is their own";
  clock.advance(seconds(1));
  EXPECT_EQ(status(luis_token), 200);
  EXPECT_EQ(status(luis_token), 429);
}

TEST_F(ServerLimitsTest, LogLinesQuoteWhatClientsSendBoundedAndNeverATokenOrBody) {
  // Restarts with logging on; the other options are defaults.
  restart(ServerOptions{}, true);
  test::StderrCapture log;
  auto c = client();
  (void)c.Get(("/api/" + std::string(5000, 'A') + "\x1b[31m").c_str(), bearer(luis_token));
  (void)c.Post("/api/sync", bearer(luis_token), "{\"secret-body\":", "application/json");
  (void)c.Get("/api/sync", bearer("ot_dev_not-a-real-token"));
  // Stopping first ensures all three lines are written before the capture is read.
  server->stop();
  const std::string text = log.text();
  // One line per request, and none of them holds either token or the body.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_EQ(text.find(luis_token), std::string::npos);
  EXPECT_EQ(text.find("not-a-real-token"), std::string::npos);
  EXPECT_EQ(text.find("secret-body"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  std::size_t start = 0;
  // Measures each line from its start to its newline.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LT(end - start, 400u) << text.substr(start, 120);
  }
  // The refused body is 15 bytes, so the parse error names byte 16, and the line names the member
  // without the token.
  EXPECT_THAT(text, HasSubstr("\"POST /api/sync\" 400 member=\"Luis\" (invalid JSON at byte 16)"));
}

TEST_F(ServerLimitsTest, TheUpdaterOffersTheNewerReleaseAndServesItsFilesWithoutAToken) {
  test::TempDir releases;
  // A release manifest for 0.3.0 with a url for linux-x86_64, and an archive file in the same
  // directory.
  std::ofstream(releases.path() / "0.3.0.json")
      << R"({"version":"0.3.0","notes":"n","platforms":{"linux-x86_64":{"url":"u"}}})";
  std::ofstream(releases.path() / "orbanel-0.3.0.tar.gz") << "archive bytes";
  ServerOptions o;
  o.releases_dir = releases.path();
  restart(o);
  struct Row {
    const char* name;
    std::string path;
    int status;
    std::string body;
  };
  // The path's TARGET and ARCH are joined as "linux-x86_64" to find the platform, so
  // darwin/aarch64 gets 204; the offered url gains the /api/releases/ prefix. An encoded "../" is
  // refused as no such request, while a hidden name is a missing file. No row sends a token.
  const std::vector<Row> rows = {
      {"older caller", "/api/updater/linux/x86_64/0.2.2", 200,
       R"({"version":"0.3.0","notes":"n","platforms":{"linux-x86_64":{"url":"/api/releases/u"}}})"},
      {"up to date", "/api/updater/linux/x86_64/0.3.0", 204, ""},
      {"another platform", "/api/updater/darwin/aarch64/0.2.2", 204, ""},
      {"not a version", "/api/updater/linux/x86_64/latest", 400,
       R"({"error":"expected /api/updater/TARGET/ARCH/VERSION"})"},
      {"an archive", "/api/releases/orbanel-0.3.0.tar.gz", 200, "archive bytes"},
      {"outside the directory", "/api/releases/..%2Fserver.db", 404, R"({"error":"no such request"})"},
      {"a hidden name", "/api/releases/.server.db", 404, R"({"error":"no such file"})"},
      {"a missing file", "/api/releases/none.tar.gz", 404, R"({"error":"no such file"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = client();
    auto res = c.Get(row.path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->body, row.body);
  }
}

TEST_F(ServerLimitsTest, TlsWhenACertificateIsGiven) {
  test::TempDir keys;
  const auto cert = keys.path() / "cert.pem";
  const auto key = keys.path() / "key.pem";
  ASSERT_TRUE(test::make_test_certificate(cert, key)) << "openssl could not make a test certificate";
  ServerOptions o;
  o.tls_cert = cert.string();
  o.tls_key = key.string();
  restart(o);
  EXPECT_THAT(base, StartsWith("https://127.0.0.1:"));
  // Verifies the server's certificate against the same self-made certificate used as the CA.
  httplib::SSLClient tls("127.0.0.1", server->port());
  tls.set_ca_cert_path(cert.c_str());
  tls.enable_server_certificate_verification(true);
  auto res = tls.Get("/api/sync", bearer(luis_token));
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  auto plain = client().Get("/api/sync", bearer(luis_token));
  // Plain HTTP on the TLS port either fails outright or gets no 200.
  EXPECT_TRUE(!plain || plain->status != 200) << "no plain HTTP on the TLS port";

  ServerOptions broken;
  broken.tls_cert = (keys.path() / "missing.pem").string();
  broken.tls_key = key.string();
  // A certificate path that does not exist makes start fail with this message instead of starting
  // without TLS.
  auto refused = AgencyServer::start(*store, broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the TLS certificate or key cannot be loaded");
}

TEST_F(ServerLimitsTest, HealthzIs503WhenTheStoreCannotBeRead) {
  test::StderrCapture log;
  auto other = sqlite::open((server_dir.path() / "server.db").string());
  ASSERT_TRUE(other) << other.error();
  // Renaming the members table through a separate connection makes the server's reads of it fail.
  ASSERT_TRUE(sqlite::exec(other->get(), "ALTER TABLE members RENAME TO members_gone"));
  auto res = client().Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(Json::parse(res->body),
            (Json{{"status", "unavailable"}, {"error", "the server could not reach its store"}}));
}

// Other loopback addresses (127.0.0.2, ...) play other clients.
std::string probe_request(const std::string& token) {
  // HTTP/1.1 requires a Host header; the empty line ends the headers.
  return "GET /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

TEST_F(ServerLimitsTest, EachAddressHasABudgetOfRequestsBeforeAuthentication) {
  ServerOptions o;
  o.rate_burst = 1000;
  o.address_burst = 4;
  o.address_per_second = 1;
  restart(o);
  auto probe = [&](const char* source, const std::string& token) {
    return test::raw_status(source, server->port(), probe_request(token));
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(probe("127.0.0.2", "ot_dev_guess"), 401) << i;
  EXPECT_EQ(probe("127.0.0.2", "ot_dev_guess"), 429);
  EXPECT_EQ(probe("127.0.0.2", luis_token), 429) << "the budget is spent before the token is looked at";
  EXPECT_EQ(probe("127.0.0.3", "ot_dev_guess"), 401) << "another address has a budget of its own";
  // Eight requests from one address, twice its burst of 4, all pass with a valid token, so
  // authenticated requests count against the member's budget rather than the address's.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(probe("127.0.0.4", luis_token), 200) << "a member spends the member's budget";
  clock.advance(seconds(1));
  EXPECT_EQ(probe("127.0.0.2", "ot_dev_guess"), 401);
  EXPECT_EQ(probe("127.0.0.2", "ot_dev_guess"), 429);
}

TEST_F(ServerLimitsTest, AMembersUploadAndTeamSummaryAreAnsweredWhileHostileClientsHoldConnections) {
  ServerOptions o;
  o.rate_burst = 1000;
  // A 30-second header timeout keeps the silent and trickling clients connected through the whole
  // test.
  o.limits.header_timeout = seconds(30);  // the crowd stays connected through the whole test
  restart(o);
  std::vector<std::string> sources;
  for (int i = 2; i < 12; ++i) sources.push_back("127.0.0." + std::to_string(i));
  // 40 silent, 40 trickling and 10 flooding clients, 90 connections in all; at least 80 must be
  // open.
  test::HostileCrowd crowd(test::HostileCrowd::Plan{
      .port = server->port(), .sources = sources, .silent = 40, .trickling = 40, .flooding = 10});
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_GE(crowd.open(), 80);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Wall-clock time from steady_clock, not the fake clock: each upload and each team summary
    // must finish within a second while the crowd holds its connections.
    auto t0 = steady_clock::now();
    auto up = upload_batch(base, luis_token,
                           make_payload(platform.os_name(), {block("h" + std::to_string(round), NOW, 5, "Code",
                                                                   std::nullopt, std::nullopt)}));
    ASSERT_TRUE(up) << up.error();
    EXPECT_LT(steady_clock::now() - t0, seconds(1));
    t0 = steady_clock::now();
    EXPECT_EQ(page_get(base, "/api/team-summary", ana_token)["status"], 200);
    EXPECT_LT(steady_clock::now() - t0, seconds(1));
  }
  EXPECT_GE(crowd.open(), 80) << "the crowd was still connected";
  // The three uploads, h0 to h2, are all stored.
  EXPECT_EQ(store->activities_of(luis.id)->size(), 3u);
}

}  // namespace
}  // namespace orbanel::server
