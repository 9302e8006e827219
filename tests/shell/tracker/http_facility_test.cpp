// The page's own requests to the agency server: the address rules, what is sent and answered,
// and that only the configured server is asked, with the tracker's token.
#include "shell/tracker/http_facility.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "bridge_call.h"
#include "core/sync/sync_config.h"
#include "fakes/fake_platform.h"
#include "support/test_server.h"

namespace orbanel {
namespace {

using test::call;

TEST(PageHttp, RequestsStayOnTheOriginOfTheBaseUrl) {
  struct Row {
    const char* base;
    const char* path;
    const char* url;  // nullptr: refused
  } rows[] = {
      {"https://agency.test", "/api/sync", "https://agency.test/api/sync"},
      {"https://agency.test/", "/api/team-summary", "https://agency.test/api/team-summary"},
      {"http://127.0.0.1:8080/base", "/api/sync", "http://127.0.0.1:8080/base/api/sync"},
      {"https://agency.test", "/other", nullptr},  // not under /api/
      {"https://agency.test", "api/sync", nullptr},
      {"https://agency.test", "/api/@evil.test/x", nullptr},  // user-info trick
      {"https://agency.test", "/api//evil.test", nullptr},
      {"https://agency.test", "/api/../admin", nullptr},
      {"https://agency.test", "/api/%2e%2e/admin", nullptr},  // dot segments once decoded
      {"https://agency.test", "/api/%2E%2e/admin", nullptr},
      {"https://agency.test", "/api/x/%2E", nullptr},
      {"https://agency.test", "/api/%252e%252e/admin", nullptr},  // ... or decoded twice
      {"https://agency.test", "/api/x%2f..%2fadmin", nullptr},
      {"https://agency.test", "/api/%2f%2fevil.test", nullptr},
      {"https://agency.test", "/api/x%0d%0aHost: evil", nullptr},
      {"https://agency.test", "/api/x%zz", nullptr},  // not an escape
      {"https://agency.test", "/api/x%2", nullptr},
      {"https://agency.test", "/api/team-summary?day=2025-03-14",
       "https://agency.test/api/team-summary?day=2025-03-14"},
      {"https://agency.test", "/api/%7Euser", "https://agency.test/api/%7Euser"},
      {"https://agency.test", "/api/x\r\nHost: evil", nullptr},
      {"https://agency.test", "/api/x#frag", nullptr},
      {"https://agency.test:443@evil.test", "/api/sync", nullptr},
      {"https://user:pw@agency.test", "/api/sync", nullptr},
      {"ftp://agency.test", "/api/sync", nullptr},
      {"file:///etc", "/api/sync", nullptr},
      {"https://agency.test?x=1", "/api/sync", nullptr},
      {"not a url", "/api/sync", nullptr},
  };
  for (const auto& row : rows) {
    auto url = page_request_url(row.base, row.path);
    if (row.url) {
      EXPECT_EQ(url.value_or("refused: " + url.error()), row.url) << row.base << " " << row.path;
    } else {
      EXPECT_FALSE(url) << row.base << " " << row.path << " -> " << url.value_or("");
    }
  }
}

struct LoopbackServer {
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::string last_authorization;
  std::string last_cookie;
  LoopbackServer() {
    server.Get("/api/sync", [this](const httplib::Request& req, httplib::Response& res) {
      last_authorization = req.get_header_value("Authorization");
      last_cookie = req.get_header_value("Cookie");
      res.set_header("Set-Cookie", "session=1");
      res.status = req.get_header_value("Authorization") == "Bearer good" ? 200 : 401;
      res.set_content(R"({"ok":true})", "application/json");
    });
    server.Get("/api/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.2:9/api/elsewhere");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopbackServer() {
    server.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(PageHttp, AnswersStatusAndBodySendsTheTokenAndFollowsNoRedirect) {
  LoopbackServer srv;
  auto ok = page_http_get({srv.base(), "/api/sync", "good"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Json{{"status", 200}, {"body", R"({"ok":true})"}}));
  EXPECT_EQ(srv.last_authorization, "Bearer good");

  auto denied = page_http_get({srv.base(), "/api/sync", std::nullopt});
  ASSERT_TRUE(denied);
  EXPECT_EQ((*denied)["status"], 401);
  EXPECT_EQ(srv.last_authorization, "");
  EXPECT_EQ(srv.last_cookie, "") << "a cookie set by the server is never sent back";

  auto moved = page_http_get({srv.base(), "/api/moved", std::nullopt});
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["status"], 302);

  auto down = page_http_get({"http://127.0.0.1:1", "/api/sync", std::nullopt});
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("http_get: ")) << down.error();

  // A token that would add a header line of its own is refused before anything is sent.
  srv.last_authorization = "untouched";
  auto smuggled = page_http_get({srv.base(), "/api/sync", "good\r\nX-Injected: 1"});
  ASSERT_FALSE(smuggled);
  EXPECT_TRUE(smuggled.error().starts_with("http_get: invalid header")) << smuggled.error();
  EXPECT_EQ(smuggled.error().find("X-Injected"), std::string::npos);
  EXPECT_EQ(srv.last_authorization, "untouched");
}

// The page reaches only the configured server, and the token it carries is the tracker's: a
// page cannot send the token elsewhere, nor make the tracker send one of its own.
TEST(PageHttp, OnlyTheConfiguredServerIsAskedAndOnlyWithTheTrackersToken) {
  test::TestServer configured, other;
  FakePlatform platform;
  const Bridge bridge(nullptr, platform);
  struct Row {
    const char* name;
    std::optional<std::string> base;  // the baseUrl the page names; nullopt: none
    const char* path;
    Json page_token;
    const char* stored_token;
    const char* sent;   // the Authorization header that arrives at the configured server
    const char* error;  // or the refusal, with nothing sent anywhere
  } rows[] = {
      {"configured origin named, token added", configured.base_url(), "/api/team-summary", nullptr, "stored-tok",
       "Bearer stored-tok", nullptr},
      {"no address named: the configured one", std::nullopt, "/api/sync", nullptr, "stored-tok", "Bearer stored-tok",
       nullptr},
      {"no token held: none sent", std::nullopt, "/api/sync", nullptr, "", "", nullptr},
      {"another origin", other.base_url(), "/api/team-summary", nullptr, "stored-tok", nullptr,
       "http_get: only the configured server may be asked"},
      {"another origin, the probe path", other.base_url(), "/api/sync", nullptr, "stored-tok", nullptr,
       "http_get: only the configured server may be asked"},
      {"a token of the page's own", configured.base_url(), "/api/sync", "typed-tok", "stored-tok", nullptr,
       "http_get: the page cannot send a token; connect instead"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    set_sync_config(configured.base_url() + "/", row.stored_token);
    configured.clear_requests();
    other.clear_requests();
    Json args{{"path", row.path}, {"token", row.page_token}};
    if (row.base) args["baseUrl"] = *row.base;
    auto got = call(bridge, "shell:http_get", args);
    if (row.error) {
      EXPECT_EQ(got, CommandResult(std::unexpected(std::string(row.error))));
      EXPECT_EQ(configured.request_count() + other.request_count(), 0u);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(configured.request_count(), 1u);
    EXPECT_EQ(other.request_count(), 0u);
    EXPECT_EQ(configured.requests()[0].header("Authorization"), row.sent);
  }
  set_sync_config("", "");
}

}  // namespace
}  // namespace orbanel
