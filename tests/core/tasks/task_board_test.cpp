/*
 * Exercises the cached Notion task lists behind the task commands against a local TestServer whose
 * handler each test replaces. NotionCacheTest resets the cache, installs a FakeClock as the app
 * clock and points the Notion source at the server before each test, then undoes all of it
 * afterwards. The tests cover the shape of each query, the wording of error results, the stall
 * limit on transfers, the eight-hour freshness window, how a failed refresh reaches every command,
 * how concurrent callers share one refresh, how refreshes started with different keys interact,
 * and the same commands reached through dispatch_sync.
 */
#include "core/tasks/task_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "core/commands/commands.h"
#include "core/store/store.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/files.h"
#include "support/test_support.h"
#include "support/test_server.h"
#include "support/waiting.h"

namespace orbanel {
namespace {

// The commands here probe nothing of the machine.
FakePlatform fake_platform;

using test::TestServer;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* TASKS_DB = "0123456789abcdef0123456789abcdef";
constexpr const char* DELIVERABLES_DB = "fedcba9876543210fedcba9876543210";
// The query paths embed the database ids, and the handlers tell the two databases apart by
// comparing the request path with these.
const std::string TASKS_PATH = std::string("/v1/databases/") + TASKS_DB + "/query";
const std::string DELIVERABLES_PATH = std::string("/v1/databases/") + DELIVERABLES_DB + "/query";

// Unlike the mapping tests' helper, this one does not check that the fixture exists first.
std::string fixture_text(const std::string& name) {
  return test::read_file(std::filesystem::path(TEST_SOURCE_DIR) / "fixtures" / "notion" / name);
}

// A one-task reply, to tell the lists of different keys apart.
std::string one_task_reply(const std::string& title) {
  // Builds a reply with a single page, id "only", whose "Nombre" title property has exactly one
  // plain_text segment, so the mapped list holds one task with the given title.
  return Json{
      {"results", Json::array({{{"id", "only"},
                                {"properties", {{"Nombre", {{"title", Json::array({{{"plain_text", title}}})}}}}}}})}}
      .dump();
}

std::vector<std::string> titles(const std::vector<NotionTask>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.title);
  return out;
}

class NotionCacheTest : public testing::Test {
 protected:
  // The cache is reset before the clock and source are installed so no lists or key from an
  // earlier test survive; the last NotionSource field sets the one-second stall limit used by the
  // timing tests.
  void SetUp() override {
    reset_notion_cache();
    set_app_clock(&clock);
    set_notion_source(NotionSource{server.base_url(), TASKS_DB, DELIVERABLES_DB, std::chrono::seconds(1)});
    serve_fixtures();
  }
  void TearDown() override {
    // Held handlers are released before the source and clock are cleared, so any fetch still
    // blocked on the server can finish.
    server.release();  // nothing may stay held while later tests run
    set_notion_source(std::nullopt);
    set_app_clock(nullptr);
    reset_notion_cache();
  }

  // Both databases answer with their fixture replies.
  void serve_fixtures() {
    server.set_handler([](const httplib::Request& req, httplib::Response& res) {
      // Every path other than the tasks query, including the deliverables query, gets the
      // deliverables fixture.
      const bool tasks = req.path == TASKS_PATH;
      res.set_content(fixture_text(tasks ? "tasks_reply.json" : "deliverables_reply.json"), "application/json");
    });
  }

  std::size_t queries_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }

  FakeClock clock;
  TestServer server;
};

TEST_F(NotionCacheTest, QueryCarriesKeyVersionAndEmptyBody) {
  // Setting a key triggers a refresh that queries each database once, which is where the two
  // recorded requests come from.
  ASSERT_TRUE(set_notion_api_key("ntn_secret"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(queries_to(TASKS_PATH), 1u);
  EXPECT_EQ(queries_to(DELIVERABLES_PATH), 1u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Bearer ntn_secret");
    EXPECT_EQ(r.header("Notion-Version"), "2022-06-28");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // An empty JSON object is sent as the query body, with no filter or sort.
    EXPECT_EQ(r.body, "{}");
  }
}

TEST_F(NotionCacheTest, ReplyErrorsAreReportedWhole) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  // Each message holds the status code, its reason phrase, an em dash and the body. The Latin-1
  // byte in the 404 body comes out as a UTF-8 é, so the body is decoded by its declared charset,
  // and an empty body still leaves the dash and a trailing space.
  const std::vector<Case> cases{
      {"401 with a body", 401, R"({"code":"unauthorized"})", "application/json",
       "Notion API returned 401 Unauthorized \u2014 {\"code\":\"unauthorized\"}"},
      {"404 with a Latin-1 body", 404, "no encontr\xE9", "text/plain; charset=ISO-8859-1",
       "Notion API returned 404 Not Found \u2014 no encontr\u00e9"},
      {"503 without a body", 503, "", "text/plain", "Notion API returned 503 Service Unavailable \u2014 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures the case by reference; that is sound here because each fetch finishes
    // within its own loop iteration.
    server.set_handler([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.content_type);
    });
    // fetch_notion_database is called directly with an arbitrary key, so the cache plays no part
    // in these results.
    auto reply = fetch_notion_database("k", TASKS_DB);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.expected);
  }
}

TEST_F(NotionCacheTest, BodyThatIsNotJsonIsAParseFailure) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"<html>", "Failed to parse Notion response: invalid JSON at byte 1"},
      {test::nested_json(100'000), "Failed to parse Notion response: JSON nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    server.set_handler([&](const httplib::Request&, httplib::Response& res) { res.set_content(c.body, "text/html"); });
    auto reply = fetch_notion_database("k", TASKS_DB);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST_F(NotionCacheTest, UnreachableServiceIsAClientError) {
  std::string base;
  {
    // The server is destroyed at the end of this block, so its base URL points at a port nobody
    // listens on.
    TestServer gone;
    base = gone.base_url();
  }
  // This source is built without a stall limit argument.
  set_notion_source(NotionSource{base, TASKS_DB, DELIVERABLES_DB});
  auto reply = fetch_notion_database("k", TASKS_DB);
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), StartsWith("Notion API error: "));
  // The prefix must be followed by some detail from the client library.
  EXPECT_GT(reply.error().size(), std::string("Notion API error: ").size());
}

// A stalled network must not hang a command for ever: a transfer with no progress for the
// stall limit is abandoned even though the query has no total time limit.
TEST_F(NotionCacheTest, StalledTransferIsAbandonedAfterTheStallLimit) {
  server.set_handler([this](const httplib::Request&, httplib::Response& res) {
    // hold() blocks the handler until release(), so no byte of the reply is sent and the
    // one-second stall limit has to end the fetch with a "too slow" error.
    server.hold();
    res.set_content("{}", "application/json");
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = fetch_notion_database("k", TASKS_DB);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error(), StartsWith("Notion API error: "));
  EXPECT_THAT(reply.error(), HasSubstr("too slow"));
  // Ten seconds is a loose bound over the one-second limit; the point is that the fetch does not
  // wait indefinitely.
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A body that keeps trickling in is progress: a slow but live answer is waited for.
TEST_F(NotionCacheTest, SlowButLiveAnswerIsNotCutOff) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // The provider writes one byte every 200 ms; the 15-byte body therefore takes about 3 s, but
    // each gap stays under the one-second stall limit, so the transfer counts as live throughout.
    res.set_chunked_content_provider("application/json", [step = 0](size_t, httplib::DataSink& sink) mutable {
      static const std::string body = R"({"results": []})";
      if (step == static_cast<int>(body.size())) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return sink.write(&body[step++], 1);
    });
  });
  auto reply = fetch_notion_database("k", TASKS_DB);  // about 3 s, three times the stall limit
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json::parse(R"({"results": []})"));
}

TEST_F(NotionCacheTest, WithoutAKeyTaskCommandsAreEmptyAndNothingIsQueried) {
  // Without a key the three getters succeed with empty lists, while an explicit refresh is an
  // error.
  EXPECT_EQ(get_my_tasks(), std::vector<NotionTask>{});
  EXPECT_EQ(get_team_deliverables(), std::vector<NotionDeliverable>{});
  EXPECT_EQ(get_tasks_for_date("2025-03-14"), std::vector<NotionTask>{});
  auto refresh = refresh_notion_data();
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error(), "No Notion API key configured");
  EXPECT_EQ(server.request_count(), 0u);
}

// Once set_notion_api_key has filled the cache, the getters are answered from memory and the
// request count stays at two.
TEST_F(NotionCacheTest, ListsAreServedFromMemoryForEightHours) {
  ASSERT_TRUE(set_notion_api_key("k"));
  ASSERT_EQ(server.request_count(), 2u);

  auto tasks = get_my_tasks();
  ASSERT_TRUE(tasks);
  EXPECT_EQ(titles(*tasks), (std::vector<std::string>{"Revisar campaña de Navidad", "Sin propiedades", "Primera parte",
                                                      "Llamada con Bodega Alcor"}));
  auto deliverables = get_team_deliverables();
  ASSERT_TRUE(deliverables);
  EXPECT_EQ(deliverables->size(), 2u);
  EXPECT_EQ(server.request_count(), 2u);

  // 28'800 s is exactly eight hours, and that age is not yet stale, so staleness begins only past
  // eight hours.
  clock.advance(std::chrono::seconds(28'800));
  EXPECT_FALSE(cache_is_stale());
  ASSERT_TRUE(get_my_tasks());
  EXPECT_EQ(server.request_count(), 2u);

  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(cache_is_stale());
  // The first getter after the window closes refetches both databases, raising the count from two
  // to four.
  ASSERT_TRUE(get_team_deliverables());
  EXPECT_EQ(server.request_count(), 4u);
  EXPECT_FALSE(cache_is_stale());

  // An explicit refresh queries whatever the age.
  ASSERT_TRUE(refresh_notion_data());
  EXPECT_EQ(server.request_count(), 6u);
}

// Matching compares the whole date text, so the plain date selects only the all-day task and not
// the timed task from the same day.
TEST_F(NotionCacheTest, TasksForADateMatchTheDateTextExactly) {
  ASSERT_TRUE(set_notion_api_key("k"));
  auto plain = get_tasks_for_date("2025-03-14");
  ASSERT_TRUE(plain);
  EXPECT_EQ(titles(*plain), std::vector<std::string>{"Revisar campaña de Navidad"});
  auto timed = get_tasks_for_date("2025-03-14T10:00:00.000+01:00");
  ASSERT_TRUE(timed);
  EXPECT_EQ(titles(*timed), std::vector<std::string>{"Llamada con Bodega Alcor"});
  EXPECT_EQ(get_tasks_for_date("2025-03-15"), std::vector<NotionTask>{});
  // All three lookups are served from the lists fetched when the key was set.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(NotionCacheTest, EmptyKeyIsStoredAndUsed) {
  // An empty string still counts as a configured key: it is stored, and queries go out with a
  // Bearer header.
  ASSERT_TRUE(set_notion_api_key(""));
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_THAT(server.requests()[0].header("Authorization"), StartsWith("Bearer"));
  auto tasks = get_my_tasks();
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 4u);
}

// Only the deliverables query fails, yet every command reports the 502, because a refresh succeeds
// only when both queries do.
TEST_F(NotionCacheTest, FailedRefreshIsReportedByEveryCommandWhileStale) {
  ASSERT_TRUE(set_notion_api_key("k"));
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == TASKS_PATH) {
      res.set_content(fixture_text("tasks_reply.json"), "application/json");
    } else {
      res.status = 502;
      res.set_content("upstream", "text/plain");
    }
  });
  // One second past eight hours, so each of the four commands below starts its own refresh.
  clock.advance(std::chrono::seconds(28'801));
  const std::string error = "Notion API returned 502 Bad Gateway \u2014 upstream";

  auto tasks = get_my_tasks();
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error(), error);
  auto deliverables = get_team_deliverables();
  ASSERT_FALSE(deliverables);
  EXPECT_EQ(deliverables.error(), error);
  auto dated = get_tasks_for_date("2025-03-14");
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error(), error);
  auto refresh = refresh_notion_data();
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error(), error);
  // Two initial queries plus two for each of four commands make ten; waiting is needed because a
  // refresh can return before its other query has been recorded.
  EXPECT_TRUE(server.wait_for_requests(2 + 4 * 2));
  // The successful tasks reply was not stored on its own, so the cache is still stale.
  EXPECT_TRUE(cache_is_stale());

  serve_fixtures();
  ASSERT_TRUE(get_my_tasks());
  EXPECT_FALSE(cache_is_stale());
}

TEST_F(NotionCacheTest, KeyStaysStoredWhenItsRefreshFails) {
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content("bad key", "text/plain");
  });
  // The key stays stored even though its first refresh fails with a 401.
  auto set = set_notion_api_key("wrong");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Notion API returned 401 Unauthorized \u2014 bad key");

  serve_fixtures();
  auto tasks = get_my_tasks();  // the stored key is used, not an empty answer
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 4u);
  // The later getter refreshes with the stored key, as its Authorization header shows.
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer wrong");
}

TEST_F(NotionCacheTest, FirstFailingQueryEndsTheRefreshWithoutWaitingForTheOther) {
  ASSERT_TRUE(set_notion_api_key("k"));
  auto before = get_my_tasks();
  server.clear_requests();
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == TASKS_PATH) {
      server.hold();
      res.set_content(one_task_reply("late"), "application/json");
    } else {
      res.status = 500;
    }
  });
  // The deliverables query fails at once, and the refresh returns with that error while the tasks
  // query is still held.
  auto refresh = refresh_notion_data();  // returns while the tasks query is still held
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error(), "Notion API returned 500 Internal Server Error \u2014 ");
  EXPECT_TRUE(server.wait_for_held(1));
  server.release();
  // The held tasks reply, released after the refresh had failed, did not replace the earlier
  // lists.
  EXPECT_EQ(get_my_tasks(), before);  // the cache was left as it was
}

TEST_F(NotionCacheTest, CommandsArrivingDuringARefreshShareItsQueries) {
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    server.hold();
    if (req.path == TASKS_PATH) {
      res.set_content(fixture_text("tasks_reply.json"), "application/json");
    } else {
      res.status = 500;
      res.set_content("once", "text/plain");
    }
  });
  {
    // The key is written straight into the cache under its mutex, so that no refresh starts yet;
    // the first getter's refresh is then the one the others join.
    std::lock_guard lock(NOTION_CACHE.mutex);
    NOTION_CACHE.cache.api_key = "k";
  }
  auto first = std::async(std::launch::async, [] { return get_my_tasks(); });
  // Both queries of the first getter's refresh are held, so that refresh stays in flight while the
  // other three commands arrive.
  ASSERT_TRUE(server.wait_for_held(2));
  auto second = std::async(std::launch::async, [] { return get_team_deliverables(); });
  auto third = std::async(std::launch::async, [] { return refresh_notion_data(); });
  auto fourth = std::async(std::launch::async, [] { return get_tasks_for_date("2025-03-14"); });
  (void)test::eventually([] { return notion_refresh_joined() >= 3; });
  ASSERT_EQ(notion_refresh_joined(), 3);
  server.release();

  const std::string error = "Notion API returned 500 Internal Server Error \u2014 once";
  EXPECT_EQ(first.get().error(), error);
  EXPECT_EQ(second.get().error(), error);
  EXPECT_EQ(third.get().error(), error);
  EXPECT_EQ(fourth.get().error(), error);
  // All four callers get the single 500 error, and only the two queries of the shared refresh
  // reached the server.
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(NotionCacheTest, RefreshWithAnOlderKeyNeverOverwritesTheNewerKeysLists) {
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) {
    const bool old_key = req.get_header_value("Authorization") == "Bearer old";
    // Only the old key's queries are held, so its refresh stays open while the new key's refresh
    // runs to completion.
    if (old_key) server.hold();
    res.set_content(one_task_reply(old_key ? "from old key" : "from new key"), "application/json");
  });
  auto old_set = std::async(std::launch::async, [] { return set_notion_api_key("old"); });
  ASSERT_TRUE(server.wait_for_held(2));

  // Setting a new key does not join the refresh still running for the old key; it makes its own
  // two queries, giving four in all.
  ASSERT_TRUE(set_notion_api_key("new"));  // not joined to the old key's refresh
  EXPECT_EQ(server.request_count(), 4u);
  server.release();
  // The old key's refresh still reports success once released, but it does not replace the lists
  // fetched with the newer key.
  EXPECT_TRUE(old_set.get());

  auto tasks = get_my_tasks();
  ASSERT_TRUE(tasks);
  EXPECT_EQ(titles(*tasks), std::vector<std::string>{"from new key"});
  EXPECT_EQ(server.request_count(), 4u);
}

// The page's calls, through the command table.
TEST_F(NotionCacheTest, TaskCommandsAnswerThroughDispatch) {
  // The in-memory store is moved out of the open result only to satisfy dispatch_sync's signature.
  Store store = std::move(*Store::open_in_memory());  // the task commands never touch it
  const Json none = Json::object();
  auto refused = dispatch_sync(store, fake_platform, "refresh_notion_data", none);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No Notion API key configured");
  EXPECT_EQ(dispatch_sync(store, fake_platform, "get_my_tasks", none), Json::array());

  // A missing "key" argument and a numeric date are both rejected, and no query reaches the server
  // for either of them.
  auto missing = dispatch_sync(store, fake_platform, "set_notion_api_key", none);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("key"));
  EXPECT_FALSE(dispatch_sync(store, fake_platform, "get_tasks_for_date", Json{{"date", 20250314}}));
  EXPECT_EQ(server.request_count(), 0u);

  // set_notion_api_key answers through dispatch with JSON null once its refresh succeeds.
  EXPECT_EQ(dispatch_sync(store, fake_platform, "set_notion_api_key", Json{{"key", "k"}}), Json(nullptr));
  auto tasks = dispatch_sync(store, fake_platform, "get_my_tasks", none);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 4u);
  // Lists come back in their to_json form, with the same key order and values as the direct calls.
  EXPECT_EQ((*tasks)[0].dump(), R"({"id":"task-full","title":"Revisar campaña de Navidad","status":"En progreso",)"
                                R"("priority":"Por Hacer Hoy","date":"2025-03-14","service":"SEO, Ads ",)"
                                R"("url":"https://www.notion.so/task-full"})");
  auto deliverables = dispatch_sync(store, fake_platform, "get_team_deliverables", none);
  ASSERT_TRUE(deliverables);
  EXPECT_EQ((*deliverables)[1].dump(),
            R"({"id":"del-defaults","title":"Entrega sin datos","status":"Pendiente","stage":"",)"
            R"("project":"","dueDate":null,"priority":"","url":""})");
  auto dated = dispatch_sync(store, fake_platform, "get_tasks_for_date", Json{{"date", "2025-03-14"}});
  ASSERT_TRUE(dated);
  ASSERT_EQ(dated->size(), 1u);
  EXPECT_EQ((*dated)[0]["id"], "task-full");
  EXPECT_EQ(server.request_count(), 2u);

  // The refresh also answers null, and it queries both databases again even though the lists are
  // still fresh.
  EXPECT_EQ(dispatch_sync(store, fake_platform, "refresh_notion_data", none), Json(nullptr));
  EXPECT_EQ(server.request_count(), 4u);
}

}  // namespace
}  // namespace orbanel
