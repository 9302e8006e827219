// The agency console over real HTTP on 127.0.0.1, on both stores: signing in with a one-time
// link, the session's cookie and anti-forgery token, the views' figures, the invoice CSV's
// bytes, the members and the client list that every device receives.
#include "api/console_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "api/agency_server.h"
#include "api/console_session.h"
#include "core/config/agency_config.h"
#include "core/sync/sync_wire.h"
#include "fakes/fake_clock.h"
#include "server/store_kinds.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

using namespace std::chrono;
using ::testing::MatchesRegex;

// Parses an RFC 3339 text and keeps its UTC instant; it dereferences the parse result without a
// check, so every literal passed in these tests must be well formed.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Builds one activity block whose end is start plus `seconds` and whose duration equals `seconds`,
// so start, end and duration always agree; for example "2025-03-10T08:00:00Z" with 3600 ends at
// 09:00Z.
Activity block(const std::string& id, const char* start, std::int64_t seconds, std::optional<std::string> client,
               std::optional<std::string> category, bool meeting = false, bool idle = false) {
  Activity a;
  a.id = id;
  a.timestamp_start = at(start);
  a.timestamp_end = a.timestamp_start + std::chrono::seconds(seconds);
  a.duration_seconds = seconds;
  a.app_name = "Code";
  a.window_title = "t";
  a.client_id = std::move(client);
  a.category = std::move(category);
  a.is_meeting = meeting;
  a.is_idle = idle;
  return a;
}

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Runs each test against one store kind, with a fake clock, an administrator Ana, a member Luis
// and a live server on a free port; the suite is instantiated once per store.
class ConsoleTest : public test_stores::StoreKindTest {
 protected:
  void SetUp() override {
    StoreKindTest::SetUp();
    // The base fixture may skip a store kind that is not available; returning here starts no
    // server, and TearDown then sees a null server and leaves the clock alone.
    if (IsSkipped() || HasFatalFailure()) return;
    // The clock is installed before any member, link or server exists, so link lifetimes, session
    // expiry and last-seen times all follow the fake time and not the wall clock.
    set_app_clock(&clock);
    ana = add("Ana", ROLE_ADMIN, ana_token);
    luis = add("Luis", ROLE_MEMBER, luis_token);
    ServerOptions o;
    o.log_requests = false;
    // Options are copied into a started server; a failed start aborts SetUp with the store's
    // error.
    auto s = AgencyServer::start(*store, o);
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
  }
  void TearDown() override {
    if (server) server->stop();
    set_app_clock(nullptr);
  }

  // Creates a device token, stores only its hash and hands the plain token back through `token` so
  // that tests can send it as a bearer token.
  Member add(const std::string& name, const char* role, std::string& token) {
    token = new_device_token();
    auto m = store->add_member(name, role, token_hash(token));
    EXPECT_TRUE(m) << m.error();
    // On a failed add the expectation records the error and an empty Member is returned, so the
    // test goes on and reports later failures instead of crashing.
    return m.value_or(Member{});
  }

  // Each call opens a new connection to the loopback port; the ten-second read timeout keeps a
  // hung handler from blocking the suite.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(10, 0);
    return c;
  }

  // Signs in with a new link of `name`; the session's cookie value and anti-forgery token.
  struct Session {
    std::string cookie;
    std::string csrf;
  };
  // Issues a fresh one-time link straight from the store and redeems it over HTTP, as a browser
  // would after opening the link.
  Session sign_in(const std::string& name = "Ana") {
    auto secret = new_console_link(*store, name);
    EXPECT_TRUE(secret) << secret.error();
    auto res = client().Post("/console/api/session", Json{{"link", secret.value_or("")}}.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    // After a failed sign-in an empty Session is returned, so any request made with it is refused
    // rather than crashing the test.
    if (!res || res->status != 200) return {};
    const std::string set = res->get_header_value("Set-Cookie");
    // Takes the 64 characters after the first '=' of Set-Cookie as the session id, dropping the
    // attributes after it, and takes the anti-forgery token from the JSON body.
    return Session{set.substr(set.find('=') + 1, 64), Json::parse(res->body)["csrf"].get<std::string>()};
  }

  // Reads pass `csrf = false`: the "a session" row shows a GET succeeding with the cookie alone,
  // while changes need the header as well.
  static httplib::Headers with(const Session& s, bool csrf = true) {
    httplib::Headers h{{"Cookie", std::string(CONSOLE_COOKIE) + "=" + s.cookie}};
    if (csrf) h.emplace(CSRF_HEADER, s.csrf);
    return h;
  }

  // Returns a null Json on any failure, so a comparison with the expected body fails visibly
  // instead of throwing.
  Json get_json(const Session& s, const std::string& path) {
    auto res = client().Get(path, with(s, false));
    EXPECT_TRUE(res && res->status == 200) << path << ": " << (res ? res->body : "no answer");
    return res && res->status == 200 ? Json::parse(res->body) : Json();
  }

  // The week of 2025-03-10 (Monday) in Madrid (UTC+1): three members' blocks, the last of
  // Luis's on Saturday by local time though still Friday in UTC, a client only Zoe's device
  // knows, time without a client, a meeting and idle time.
  void upload_week() {
    // Zoe's name holds a semicolon and double quotes, which exercises escaping in the JSON views
    // and quoting in the CSV.
    zoe = add("Zoe; \"Q\"", ROLE_MEMBER, zoe_token);
    // Every upload is stamped with the same fake "now", so the received times are deterministic.
    const Instant now = clock.now();
    ASSERT_TRUE(
        store->upsert_activities(ana.id,
                                 {block("a1", "2025-03-10T08:00:00Z", 3600, "casa-lumbre", "development"),
                                  block("a2", "2025-03-10T10:00:00Z", 1800, std::nullopt, "email"),
                                  block("a3", "2025-03-11T08:00:00Z", 5400, "verdemar-hoteles", "meeting", true),
                                  block("a4", "2025-03-11T10:00:00Z", 1200, std::nullopt, "idle", false, true)},
                                 now));
    // l2 starts at 23:30Z on Friday, which is 00:30 on Saturday 15th in Madrid; l3 falls on the
    // following Monday, outside the week and outside the report's range.
    ASSERT_TRUE(store->upsert_activities(luis.id,
                                         {block("l1", "2025-03-10T09:00:00Z", 2700, "casa-lumbre", "design"),
                                          block("l2", "2025-03-14T23:30:00Z", 1200, "casa-lumbre", "development"),
                                          block("l3", "2025-03-17T09:00:00Z", 600, "casa-lumbre", "development")},
                                         now));
    // z2 is only 45 seconds long, which shows that hours are rounded to two decimals in the CSV
    // (0,01) while seconds stay exact in JSON.
    ASSERT_TRUE(store->upsert_activities(zoe.id,
                                         {block("z1", "2025-03-12T08:00:00Z", 900, "bodega-alcor", "development"),
                                          block("z2", "2025-03-12T09:00:00Z", 45, "local-only", "research")},
                                         now));
  }

  // Friday 2025-03-14 15:00Z lies inside the uploaded week and is the wall time each authorization
  // row resets to.
  FakeClock clock{at("2025-03-14T15:00:00Z")};
  std::unique_ptr<AgencyServer> server;
  std::string ana_token, luis_token, zoe_token;
  Member ana, luis, zoe;
};

// Each row is one way of reaching the console, with the status it must yield; rows change the
// clock and Ana's role, and the loop restores both before the next row.
TEST_P(ConsoleTest, OnlyALiveSessionOfAnAdministratorOpensTheConsole) {
  // The console link is issued by the store itself, outside HTTP, so only its redemption is tested
  // here.
  const auto fresh_link = [&](const std::string& name) { return new_console_link(*store, name).value_or(""); };
  const auto post_link = [&](const std::string& secret) {
    auto res = client().Post("/console/api/session", Json{{"link", secret}}.dump(), "application/json");
    return res ? res->status : -1;
  };
  const auto week = [&](const httplib::Headers& h) {
    auto res = client().Get("/console/api/week?start=2025-03-12", h);
    return res ? res->status : -1;
  };
  struct Row {
    const char* name;
    std::function<int()> outcome;
    int status;
  };
  // Rows run in order, so a row that revokes or demotes Ana relies on the loop's restore before
  // the row after it runs.
  const std::vector<Row> rows = {
      {"a live link", [&] { return post_link(fresh_link("Ana")); }, 200},
      {"a used link",
       [&] {
         // The first redemption must succeed; the second with the same secret shows that a link is
         // consumed on use.
         const std::string secret = fresh_link("Ana");
         EXPECT_EQ(post_link(secret), 200);
         return post_link(secret);
       },
       401},
      {"an expired link",
       [&] {
         const std::string secret = fresh_link("Ana");
         // Advancing one second past the link lifetime puts the secret just beyond its expiry.
         clock.advance(CONSOLE_LINK_LIFETIME + seconds(1));
         return post_link(secret);
       },
       401},
      {"an unknown link", [&] { return post_link(new_console_secret()); }, 401},
      {"a link whose member is no administrator any more",
       [&] {
         const std::string secret = fresh_link("Ana");
         // Revoking and re-adding Ana with the same token hash but the member role keeps her
         // device token valid while removing her administrator rights.
         EXPECT_EQ(store->revoke_member("Ana"), true);
         EXPECT_TRUE(store->add_member("Ana", ROLE_MEMBER, token_hash(ana_token)));
         return post_link(secret);
       },
       401},
      {"a session", [&] { return week(with(sign_in(), false)); }, 200},
      {"no cookie", [&] { return week({}); }, 401},
      {"a forged cookie",
       [&] {
         // A well-formed random secret that was never issued must not match any stored session.
         return week(with(Session{new_console_secret(), ""}, false));
       },
       401},
      {"a malformed cookie",
       [&] {
         // A cookie value that is not 64 hex characters, here path-like text, is refused with 401
         // just like an unknown session.
         return week({{"Cookie", "orbanel_console=../x"}});
       },
       401},
      {"a device token of an administrator", [&] { return week(bearer(ana_token)); }, 401},
      {"an expired session",
       [&] {
         const Session s = sign_in();
         // Advancing by exactly the session lifetime already ends the session, so expiry is
         // inclusive of that instant.
         clock.advance(CONSOLE_SESSION_LIFETIME);
         return week(with(s, false));
       },
       401},
      {"the session of an administrator made a member",
       [&] {
         // A demoted administrator still has a valid session and is still a member, so the answer
         // is 403; a revoked one gets 401 in the row after.
         const Session s = sign_in();
         EXPECT_EQ(store->revoke_member("Ana"), true);
         EXPECT_TRUE(store->add_member("Ana", ROLE_MEMBER, token_hash(ana_token)));
         return week(with(s, false));
       },
       403},
      {"the session of a revoked administrator",
       [&] {
         const Session s = sign_in();
         EXPECT_EQ(store->revoke_member("Ana"), true);
         return week(with(s, false));
       },
       401},
      {"a change without the anti-forgery token",
       [&] {
         auto res = client().Post("/console/api/clients", with(sign_in(), false),
                                  R"({"name":"Nuevo","color":"#112233","keywords":[],"urls":[]})", "application/json");
         return res ? res->status : -1;
       },
       403},
      {"a change with another session's token",
       [&] {
         Session mine = sign_in();
         // The anti-forgery token is bound to its session: a token from a second, equally valid
         // session of the same administrator is refused.
         mine.csrf = sign_in().csrf;
         auto res = client().Post("/console/api/members/" + luis.id + "/revoke", with(mine), "", "application/json");
         return res ? res->status : -1;
       },
       403},
      {"signing out ends the session",
       [&] {
         const Session s = sign_in();
         // Signing out needs the anti-forgery token, like any change, and answers 204.
         auto out = client().Delete("/console/api/session", with(s));
         EXPECT_TRUE(out && out->status == 204);
         return week(with(s, false));
       },
       401},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows that advanced the clock would otherwise make later sessions expire at once.
    clock.set_wall(at("2025-03-14T15:00:00Z"));
    EXPECT_EQ(row.outcome(), row.status);
    // Each row starts with Ana an administrator again.
    auto me = store->member_by_token_hash(token_hash(ana_token));
    ASSERT_TRUE(me);
    if (!me->has_value() || (*me)->role != ROLE_ADMIN) {
      (void)store->revoke_member("Ana");
      ASSERT_TRUE(store->add_member("Ana", ROLE_ADMIN, token_hash(ana_token)));
    }
  }
  // Nothing refused changed anything.
  EXPECT_EQ(store->client_list()->version, 1);
  EXPECT_FALSE(store->member_by_id(luis.id)->value().revoked);
}

// Checks the cookie's attributes and that the store keys links and sessions by their hashes, never
// by the plain secrets the browser holds.
TEST_P(ConsoleTest, TheSessionCookieIsHttpOnlyStrictAndItsSecretsAreStoredOnlyAsHashes) {
  auto secret = new_console_link(*store, "Ana");
  ASSERT_TRUE(secret) << secret.error();
  EXPECT_THAT(*secret, MatchesRegex("[0-9a-f]{64}"));
  auto res = client().Post("/console/api/session", Json{{"link", *secret}}.dump(), "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string cookie = res->get_header_value("Set-Cookie");
  // Max-Age 43200 is twelve hours in seconds; HttpOnly and SameSite=Strict keep scripts and other
  // sites from reading or sending the cookie.
  EXPECT_THAT(cookie, MatchesRegex("orbanel_console=[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/; Max-Age=43200"));
  const Json body = Json::parse(res->body);
  EXPECT_EQ(body["member"], (Json{{"id", ana.id}, {"name", "Ana"}}));
  // "orbanel_console=" is 16 characters long, so the 64-character session id starts at offset 16.
  const Session s{cookie.substr(16, 64), body["csrf"].get<std::string>()};
  EXPECT_EQ(get_json(s, "/console/api/session"), body);
  // Looking up the plain secret must fail; only its hash is stored, and the link is already used
  // in any case.
  EXPECT_FALSE(store->take_console_link(*secret, clock.now())->has_value()) << "the plain secret is no key";
  EXPECT_FALSE(store->console_session(s.cookie, clock.now())->has_value()) << "the plain session id is no key";
  // The session is found only under token_hash of the cookie value, the same hash used for device
  // tokens.
  EXPECT_TRUE(store->console_session(token_hash(s.cookie), clock.now())->has_value());

  // Links are refused both for a member who is not an administrator and for a name that matches no
  // member, each with its own message.
  for (const char* name : {"Luis", "Nadie"}) {
    auto refused = new_console_link(*store, name);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              std::string(name) == "Luis" ? "Luis is not an administrator" : "no member is named Nadie");
  }
}

// Every successful change raises the list's version by one, while refused changes leave it as it
// is; devices poll with `since` and get 304 until the version moves.
TEST_P(ConsoleTest, TheClientListsVersionGrowsWithEveryChangeAndDevicesReceiveIt) {
  const auto device_list = [&](const std::string& query = "") {
    auto res = client().Get("/api/clients" + query, bearer(luis_token));
    EXPECT_TRUE(res);
    return res ? std::pair(res->status, res->body) : std::pair(-1, std::string());
  };
  auto [status, body] = device_list();
  ASSERT_EQ(status, 200) << body;
  Json list = Json::parse(body);
  EXPECT_EQ(list["version"], 1);
  // The store starts with the configured seed clients, in config order, none archived, at version
  // 1.
  const auto& seeds = agency_config().seed_clients;
  ASSERT_EQ(list["clients"].size(), seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    EXPECT_EQ(list["clients"][i], (Json{{"id", seeds[i].id},
                                        {"name", seeds[i].name},
                                        {"color", seeds[i].color},
                                        {"keywords", seeds[i].keywords},
                                        {"urls", seeds[i].urls},
                                        {"archived", false}}));
  }
  // `since=1` equals the current version, so nothing newer exists and the answer is 304 with no
  // body.
  EXPECT_EQ(device_list("?since=1").first, 304);
  // The device list needs a bearer token; a request without one gets 401.
  EXPECT_EQ(client().Get("/api/clients")->status, 401);

  const Session s = sign_in();
  const std::string nuevo = R"({"name":"Nuevo; Cliente","color":"#112233","keywords":["nuevo"],"urls":["nuevo.es"]})";
  // Filled by the "add" row and captured by reference, so every later row that uses `id` depends
  // on the rows running in order.
  std::string id;
  struct Row {
    const char* name;
    std::function<httplib::Result()> send;
    int status;
    std::int64_t version;  // after the request
  };
  // Expected versions: add goes to 2, the two refusals keep 2, then edit, archive, unarchive and
  // archiving a seed client give 3, 4, 5 and 6, and the last two refusals keep 6.
  const std::vector<Row> rows = {
      {"add", [&] { return client().Post("/console/api/clients", with(s), nuevo, "application/json"); }, 201, 2},
      {"a taken name", [&] { return client().Post("/console/api/clients", with(s), nuevo, "application/json"); }, 400,
       2},
      {"a colour that is none",
       [&] {
         return client().Post("/console/api/clients", with(s),
                              R"({"name":"Otro","color":"red","keywords":[],"urls":[]})", "application/json");
       },
       400, 2},
      {"edit",
       [&] {
         return client().Put("/console/api/clients/" + id, with(s),
                             R"({"name":"Nuevo","color":"#445566","keywords":["nuevo","nv"],"urls":[]})",
                             "application/json");
       },
       200, 3},
      {"archive", [&] { return client().Post("/console/api/clients/" + id + "/archive", with(s), "", "text/plain"); },
       200, 4},
      {"unarchive",
       [&] { return client().Post("/console/api/clients/" + id + "/unarchive", with(s), "", "text/plain"); }, 200, 5},
      {"archive a seed client",
       [&] { return client().Post("/console/api/clients/casa-lumbre/archive", with(s), "", "text/plain"); }, 200, 6},
      {"an unknown client",
       [&] {
         return client().Put("/console/api/clients/client-none", with(s),
                             R"({"name":"X","color":"#445566","keywords":[],"urls":[]})", "application/json");
       },
       404, 6},
      {"renamed to another client's name",
       [&] {
         // "Casa Lumbre" is archived by now, yet its name is still taken; archived clients keep
         // their names.
         return client().Put("/console/api/clients/" + id, with(s),
                             R"({"name":"Casa Lumbre","color":"#445566","keywords":[],"urls":[]})", "application/json");
       },
       400, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto res = row.send();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status) << res->body;
    // New client ids take the form "client-" followed by 32 hex characters, not a form of the
    // client's name.
    if (row.status == 201) {
      id = Json::parse(res->body)["id"].get<std::string>();
      EXPECT_THAT(id, MatchesRegex("client-[0-9a-f]{32}"));
    }
    EXPECT_EQ(store->client_list()->version, row.version);
  }
  // With the version now 6, `since=1` returns the full list again instead of 304.
  list = Json::parse(device_list("?since=1").second);
  EXPECT_EQ(list["version"], 6);
  EXPECT_EQ(list["clients"].back(), (Json{{"id", id},
                                          {"name", "Nuevo"},
                                          {"color", "#445566"},
                                          {"keywords", {"nuevo", "nv"}},
                                          {"urls", Json::array()},
                                          {"archived", false}}));
  // Archiving only sets a flag; the client keeps its place in the list, so devices still know its
  // name.
  EXPECT_EQ(list["clients"][1]["archived"], true) << "Casa Lumbre, archived, stays listed";
  // The console and the devices read the same list, version included.
  EXPECT_EQ(get_json(s, "/console/api/clients"), list);
}

// The week view sums each member's blocks per local day, leaving idle blocks out; the clients
// report totals the same seconds per client, per member and per category.
TEST_P(ConsoleTest, TheWeekAndTheClientsReportAddTheDaySumsAsTheTeamViewDoes) {
  upload_week();
  const Session s = sign_in();
  // Any date picks its Monday-to-Sunday week: 2025-03-13, a Thursday, gives 03-10 to 03-16.
  const Json week = get_json(s, "/console/api/week?start=2025-03-13");
  // Ana: 3600+1800 on Monday and 5400 on Tuesday with the 1200 idle seconds left out, 10800 in
  // all; Luis: 2700 on Monday and his late Friday block on Saturday by Madrid time; Zoe: 900+45 on
  // Wednesday; 10800+3900+945 = 15645.
  EXPECT_EQ(week,
            Json::parse(R"({
    "days": ["2025-03-10","2025-03-11","2025-03-12","2025-03-13","2025-03-14","2025-03-15","2025-03-16"],
    "members": [
      {"id": ")" + ana.id +
                        R"(", "name": "Ana", "seconds": [5400,5400,0,0,0,0,0], "total": 10800, "productiveShare": 0.45},
      {"id": ")" + luis.id +
                        R"(", "name": "Luis", "seconds": [2700,0,0,0,0,1200,0], "total": 3900, "productiveShare": 1.0},
      {"id": ")" + zoe.id +
                        R"(", "name": "Zoe; \"Q\"", "seconds": [0,0,945,0,0,0,0], "total": 945, "productiveShare": 1.0}
    ],
    "totals": [8100,5400,945,0,0,1200,0], "total": 15645})"));

  // Clients are ordered by seconds, most first, and so are their members: Casa Lumbre is Luis's
  // 2700+1200 = 3900 plus Ana's 3600, 7500 in all; time with no client appears as "Sin cliente"
  // with a null id.
  const Json report = get_json(s, "/console/api/clients-report?from=2025-03-10&to=2025-03-16");
  // A client id the server does not know, like "local-only", is shown under its id with the same
  // colour as time without a client; categories add up the same way, development being
  // 3600+1200+900 = 5700.
  EXPECT_EQ(report, Json::parse(R"({"from": "2025-03-10", "to": "2025-03-16", "total": 15645,
    "clients": [
      {"id": "casa-lumbre", "name": "Casa Lumbre", "color": "#f97316", "seconds": 7500,
       "members": [{"id": ")" + luis.id +
                                R"(", "name": "Luis", "seconds": 3900},
                   {"id": ")" + ana.id +
                                R"(", "name": "Ana", "seconds": 3600}]},
      {"id": "verdemar-hoteles", "name": "Verdemar Hoteles", "color": "#0ea5e9", "seconds": 5400,
       "members": [{"id": ")" + ana.id +
                                R"(", "name": "Ana", "seconds": 5400}]},
      {"id": null, "name": "Sin cliente", "color": "#6366f1", "seconds": 1800,
       "members": [{"id": ")" + ana.id +
                                R"(", "name": "Ana", "seconds": 1800}]},
      {"id": "bodega-alcor", "name": "Bodega Alcor", "color": "#b91c1c", "seconds": 900,
       "members": [{"id": ")" + zoe.id +
                                R"(", "name": "Zoe; \"Q\"", "seconds": 900}]},
      {"id": "local-only", "name": "local-only", "color": "#6366f1", "seconds": 45,
       "members": [{"id": ")" + zoe.id +
                                R"(", "name": "Zoe; \"Q\"", "seconds": 45}]}
    ],
    "categories": [{"category": "development", "seconds": 5700}, {"category": "meeting", "seconds": 5400},
                   {"category": "design", "seconds": 2700}, {"category": "email", "seconds": 1800},
                   {"category": "research", "seconds": 45}]})"));

  struct Row {
    const char* name;
    std::string path;
    int status;
  };
  // 2025-02-30 is not a real date; 2024-01-01 to 2025-01-01 covers the 366 days of leap year 2024
  // plus one more and is refused as more than a year.
  for (const Row& row :
       std::vector<Row>{{"no date", "/console/api/week", 400},
                        {"not a date", "/console/api/week?start=2025-02-30", 400},
                        {"to before from", "/console/api/clients-report?from=2025-03-10&to=2025-03-09", 400},
                        {"over a year", "/console/api/clients-report.csv?from=2024-01-01&to=2025-01-01", 400},
                        {"an unknown view", "/console/api/nothing", 404}}) {
    SCOPED_TRACE(row.name);
    auto res = client().Get(row.path, with(s, false));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
  }
}

// Rows are sorted by client name, then member, then day, by byte order, so "local-only" comes
// after the capitalised names; hours are seconds over 3600 with two comma decimals, e.g. 1200 s
// gives 0,33 and 45 s gives 0,01.
TEST_P(ConsoleTest, TheInvoiceCsvHasOneQuotedRowPerClientMemberAndDayWithCommaDecimals) {
  upload_week();
  const Session s = sign_in();
  auto res = client().Get("/console/api/clients-report.csv?from=2025-03-10&to=2025-03-16", with(s, false));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The body starts with a UTF-8 byte order mark, uses semicolons with CRLF line ends and is sent
  // in chunks.
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"orbanel-clientes-2025-03-10-2025-03-16.csv\"");
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  // Zoe's name contains a semicolon and quotes, so it is wrapped in quotes with each inner quote
  // doubled; Luis's late Friday block falls on 2025-03-15, the local day.
  EXPECT_EQ(res->body,
            "\xEF\xBB\xBF"
            "Cliente;Miembro;Día;Horas\r\n"
            "Bodega Alcor;\"Zoe; \"\"Q\"\"\";2025-03-12;0,25\r\n"
            "Casa Lumbre;Ana;2025-03-10;1,00\r\n"
            "Casa Lumbre;Luis;2025-03-10;0,75\r\n"
            "Casa Lumbre;Luis;2025-03-15;0,33\r\n"
            "Sin cliente;Ana;2025-03-10;0,50\r\n"
            "Verdemar Hoteles;Ana;2025-03-11;1,50\r\n"
            "local-only;\"Zoe; \"\"Q\"\"\";2025-03-12;0,01\r\n");

  // A range with no activity still yields the mark and the header row.
  auto empty = client().Get("/console/api/clients-report.csv?from=2025-01-01&to=2025-01-31", with(s, false));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body,
            "\xEF\xBB\xBF"
            "Cliente;Miembro;Día;Horas\r\n");
}

// Luis syncs once first, so the members view shows his last-seen time at the fake clock's instant
// along with the versions he reported, while Ana, who never synced, has nulls.
TEST_P(ConsoleTest, MembersShowTheirDeviceAndAnAddedMembersTokenIsShownOnceAndWorksUntilRevoked) {
  ASSERT_EQ(client()
                .Post("/api/sync", bearer(luis_token),
                      R"({"appVersion":"0.2.2","osVersion":"Debian 12","activities":[]})", "application/json")
                ->status,
            200);
  const Session s = sign_in();
  const Json members = get_json(s, "/console/api/members");
  EXPECT_EQ(members, Json::parse(R"([
    {"id": ")" + ana.id + R"(", "name": "Ana", "role": "admin", "revoked": false, "lastSeen": null,
     "appVersion": null, "osVersion": null},
    {"id": ")" + luis.id + R"(", "name": "Luis", "role": "member", "revoked": false,
     "lastSeen": "2025-03-14T15:00:00Z", "appVersion": "0.2.2", "osVersion": "Debian 12"}])"));

  // The plain device token appears only in this 201 answer; the store keeps its hash.
  auto added = client().Post("/console/api/members", with(s), R"({"name":"Eva","role":"member"})", "application/json");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 201) << added->body;
  const Json body = Json::parse(added->body);
  const std::string token = body["token"].get<std::string>();
  EXPECT_THAT(token, MatchesRegex("ot_dev_[0-9a-f]{64}"));
  EXPECT_EQ(body["member"]["name"], "Eva");
  // The new token works at once for device sync.
  EXPECT_EQ(client().Get("/api/sync", bearer(token))->status, 200);
  EXPECT_EQ(get_json(s, "/console/api/members").dump().find(token), std::string::npos) << "shown once";

  // A duplicate live name, an empty name and an unknown role are each refused with 400 and a JSON
  // error that the test matches exactly.
  for (const auto& [request, reason] : std::vector<std::pair<std::string, std::string>>{
           {R"({"name":"Eva","role":"member"})", "a member named \"Eva\" already holds a token; revoke it first"},
           {R"({"name":"","role":"member"})", "invalid name: the name is empty"},
           {R"({"name":"Max","role":"owner"})", "`role` must be \"admin\" or \"member\""}}) {
    auto refused = client().Post("/console/api/members", with(s), request, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(Json::parse(refused->body), (Json{{"error", reason}}));
  }

  // Revoking answers with the updated member, and the token is refused with 401 from then on.
  auto revoked = client().Post("/console/api/members/" + body["member"]["id"].get<std::string>() + "/revoke", with(s),
                               "", "text/plain");
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 200);
  EXPECT_EQ(Json::parse(revoked->body)["member"]["revoked"], true);
  EXPECT_EQ(client().Get("/api/sync", bearer(token))->status, 401);
  // Revoking an id that matches no member gives 404.
  EXPECT_EQ(client().Post("/console/api/members/nobody/revoke", with(s), "", "text/plain")->status, 404);
}

// Each test runs once per store kind, and the kind names the instance.
INSTANTIATE_TEST_SUITE_P(Stores, ConsoleTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// ---- the page and the budgets (SQLite) ----

class ConsolePageTest : public ConsoleTest {};

// Client-side routes such as /sign-in or /semana/2025 return the same HTML page, while unknown
// assets, paths that climb upward and unknown API routes get a JSON 404.
TEST_P(ConsolePageTest, ThePageIsServedAtItsRoutesWithItsPolicy) {
  struct Row {
    const char* path;
    int status;
    const char* type;
  };
  for (const Row& row :
       {Row{"/", 200, "text/html; charset=utf-8"}, Row{"/sign-in", 200, "text/html; charset=utf-8"},
        Row{"/semana/2025", 200, "text/html; charset=utf-8"}, Row{"/index.html", 200, "text/html; charset=utf-8"},
        Row{"/assets/none.js", 404, "application/json"}, Row{"/../server.db", 404, "application/json"},
        Row{"/api/nothing", 404, "application/json"}}) {
    SCOPED_TRACE(row.path);
    auto res = client().Get(row.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), row.type);
    if (row.status == 200) {
      // Only pages that were served carry the content policy and the no-cache header.
      EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'");
      EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
      EXPECT_NE(res->body.find("<html"), std::string::npos);
    }
  }
}

// With three requests per address and one per second, requests that carry a valid session are
// charged to the member's budget of 1000, and only requests without one use up the address's
// budget.
TEST_P(ConsolePageTest, ConsoleRequestsWithoutASessionSpendTheAddressBudgetAndWithOneTheMembers) {
  // The server is restarted with tight budgets; the fixture's server used the defaults.
  server->stop();
  ServerOptions o;
  o.log_requests = false;
  o.address_burst = 3;
  o.address_per_second = 1;
  o.rate_burst = 1000;
  auto restarted = AgencyServer::start(*store, o);
  ASSERT_TRUE(restarted);
  server = std::move(*restarted);
  // The sign-in POST has no session yet; its unit is returned once it succeeds, so the three 401s
  // below still fit the burst.
  const Session s = sign_in();  // one of the address's three, given back
  for (int i = 0; i < 10; ++i) EXPECT_EQ(client().Get("/console/api/session", with(s, false))->status, 200) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client().Get("/console/api/session")->status, 401) << i;
  // The fourth request without a session exceeds the address's burst of three and gets 429.
  EXPECT_EQ(client().Get("/console/api/session")->status, 429);
}

// The page and the budgets depend on the server, not on the store, so SQLite alone is enough.
INSTANTIATE_TEST_SUITE_P(Sqlite, ConsolePageTest, ::testing::Values("sqlite"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orbanel::server
