/*
 * Tests the HTTP client against local test servers: what it sends, how it reports answers and
 * failures, and the limits it keeps. Any status, errors included, comes back as a response, while
 * transport problems, bad URLs, timeouts, header values with line breaks and oversized successful
 * bodies come back as error texts. Small helpers are checked by tables: reason phrases, status
 * texts, URL joining and the charset decoding behind a response's text. Further tests cover
 * redirects with and without following, calls from several threads at once, and that nothing is
 * printed to standard error.
 */
#include "core/net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_server.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using namespace std::chrono;
using test::TestServer;

// A fixed bearer token, compared with the Authorization header the server receives.
constexpr const char* TOKEN = "tok-http-5b1e9c";

// A JSON POST with the bearer token and a 5 s total limit; tests change single fields of it
// afterwards.
HttpRequest post(const TestServer& server, std::string path, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = server.base_url() + path;
  r.headers = {{"Authorization", std::string("Bearer ") + TOKEN}, {"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.total_timeout = seconds(5);
  return r;
}

// A port that nothing listens on any more.
int closed_port() {
  // The server is destroyed when the function returns, so the port it had is returned with no
  // listener behind it.
  TestServer gone;
  return gone.port();
}

TEST(HttpRequest, SendsMethodPathHeadersAndBodyAndReturnsTheAnswer) {
  TestServer server;
  server.set_handler([](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content("{\"ok\":true}", "application/json; charset=utf-8");
  });
  // Larger than curl's threshold for "Expect: 100-continue".
  const std::string body = "{\"pad\":\"" + std::string(5000, 'x') + "\"}";
  auto r = http_request(post(server, "/api/sync?x=1", body));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->reason, "Created");
  EXPECT_EQ(r->content_type, "application/json; charset=utf-8");
  EXPECT_EQ(r->body, "{\"ok\":true}");

  ASSERT_EQ(server.request_count(), 1u);
  const auto seen = server.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  // The query string sent in the URL is not part of the path the server records.
  EXPECT_EQ(seen.path, "/api/sync");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header("Authorization"), std::string("Bearer ") + TOKEN);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The client must not send an Expect header even for this large body.
  EXPECT_FALSE(seen.has_header("Expect"));

  // A request with only a URL set is sent as a GET with an empty body, as the second recorded
  // request shows.
  HttpRequest get;
  get.url = server.base_url() + "/api/team-summary";
  ASSERT_TRUE(http_request(get));
  EXPECT_EQ(server.requests()[1].method, "GET");
  EXPECT_EQ(server.requests()[1].body, "");
}

TEST(HttpRequest, ErrorStatusesAreResponsesNotFailures) {
  TestServer server;
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the path: "/404" gives substr(1) "404", so status 404.
    res.status = std::stoi(req.path.substr(1));
    res.set_content("oops", "text/plain");
  });
  // 599 has no reason phrase, yet must still come back as an answer with an empty reason.
  for (long status : {404L, 401L, 500L, 599L}) {
    HttpRequest get;
    get.url = server.base_url() + "/" + std::to_string(status);
    auto r = http_request(get);
    ASSERT_TRUE(r) << status << ": " << r.error();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->reason, reason_phrase(status));
    EXPECT_EQ(r->text(), "oops");
  }
}

TEST(HttpRequest, ReasonPhrases) {
  // Codes without a known phrase, 599 and 0 here, map to an empty text.
  const std::pair<long, const char*> rows[] = {
      {200, "OK"},
      {201, "Created"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {599, ""},
      {0, ""},
  };
  for (const auto& [status, phrase] : rows) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(HttpRequest, StatusTextsAndJoinedAddresses) {
  struct StatusRow {
    const char* name;
    long status;
    const char* text;
  };
  // status_text joins code and phrase with a space, and gives the bare code when the phrase is
  // empty.
  const StatusRow statuses[] = {
      {"known code", 404, "404 Not Found"},
      {"code without a phrase", 599, "599"},
  };
  for (const auto& row : statuses) {
    SCOPED_TRACE(row.name);
    HttpResponse response;
    response.status = row.status;
    response.reason = reason_phrase(row.status);
    EXPECT_EQ(status_text(response), row.text);
  }
  struct UrlRow {
    const char* name;
    const char* base;
    const char* url;
  };
  // join_url drops every trailing slash of the base before adding the path, and keeps any path the
  // base already has, such as /base.
  const UrlRow urls[] = {
      {"bare host", "https://agency.test", "https://agency.test/api/sync"},
      {"one trailing slash", "https://agency.test/", "https://agency.test/api/sync"},
      {"several trailing slashes", "https://agency.test///", "https://agency.test/api/sync"},
      {"prefix kept", "http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/api/sync"},
  };
  for (const auto& row : urls) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(join_url(row.base, "/api/sync"), row.url);
  }
}

TEST(HttpResponseText, DecodesTheDeclaredCharset) {
  struct Row {
    const char* name;
    const char* content_type;
    std::string body;
    std::string text;
  };
  // The charset is read from the content type without regard to case or quotes and among other
  // parameters; a missing or unknown charset is read as UTF-8, and invalid or cut-off sequences
  // each become U+FFFD.
  const Row rows[] = {
      {"no content type: UTF-8", "", "\xc3\xa9xito", "\xc3\xa9xito"},
      {"no charset: UTF-8", "text/plain", "ol\xc3\xa9", "ol\xc3\xa9"},
      {"latin-1", "text/plain; charset=ISO-8859-1",
       "\xe9"
       "chec",
       "\xc3\xa9"
       "chec"},
      {"quoted, upper case, other params", "text/html; Charset=\"WINDOWS-1252\"; q=1", "\x80 5", "\xe2\x82\xac 5"},
      {"broken UTF-8 becomes U+FFFD", "text/plain; charset=utf-8",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"cut-off sequence at the end", "text/plain", "ab\xc3", "ab\xef\xbf\xbd"},
      {"unknown charset read as UTF-8", "text/plain; charset=x-nonsense", "ok\xc3\xa9", "ok\xc3\xa9"},
      {"empty body", "text/plain; charset=iso-8859-1", "", ""},
  };
  for (const Row& row : rows) {
    HttpResponse r;
    r.content_type = row.content_type;
    r.body = row.body;
    EXPECT_EQ(r.text(), row.text) << row.name;
  }
}

TEST(HttpRequest, TransportFailuresAreErrors) {
  HttpRequest refused;
  // The connection to the port with no listener is refused, and the error is expected to mention
  // connect.
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/sync";
  auto r = http_request(refused);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("connect"), std::string::npos) << r.error();

  // Text that is no URL, an empty URL, a URL without host, and file and ftp schemes must all fail
  // with a non-empty error.
  for (const char* url : {"not a url", "", "http://", "file:///etc/hostname", "ftp://127.0.0.1/x"}) {
    HttpRequest bad;
    bad.url = url;
    auto b = http_request(bad);
    ASSERT_FALSE(b) << url;
    EXPECT_FALSE(b.error().empty()) << url;
  }
}

TEST(HttpRequest, TotalTimeLimitEndsASilentOrEndlessAnswer) {
  TestServer server;
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/silent") {
      // The /silent request gets no answer until the server is released after both cases.
      server.hold();
      return;
    }
    // The /endless request starts an answer whose body never ends, so only the total limit can
    // stop it.
    server.never_ending_body(res, 200, "{\"received\":");
  });
  for (const char* path : {"/silent", "/endless"}) {
    HttpRequest r = post(server, path, "{}");
    // With 400 ms, each case should take at least 350 ms and under 3 s; matching "imeout" accepts
    // both Timeout and timeout.
    r.total_timeout = milliseconds(400);
    const auto started = steady_clock::now();
    auto answer = http_request(r);
    const auto took = steady_clock::now() - started;
    ASSERT_FALSE(answer) << path;
    EXPECT_NE(answer.error().find("imeout"), std::string::npos) << answer.error();
    EXPECT_GE(took, milliseconds(350)) << path;
    EXPECT_LT(took, seconds(3)) << path;
  }
  server.release();
}

TEST(HttpRequest, LowSpeedLimitEndsAStalledTransfer) {
  TestServer server;
  server.set_handler([&](const httplib::Request&, httplib::Response&) { server.hold(); });
  HttpRequest r = post(server, "/stall", "{}");
  // A zero total limit is expected not to end the request, so the one-second low-speed limit is
  // what stops it, within 8 s.
  r.total_timeout = milliseconds(0);
  r.low_speed_time = seconds(1);
  const auto started = steady_clock::now();
  auto answer = http_request(r);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("too slow"), std::string::npos) << answer.error();
  EXPECT_LT(steady_clock::now() - started, seconds(8));
  server.release();
}

TEST(HttpRequest, RefusesHeaderValuesThatWouldAddHeaders) {
  TestServer server;
  HttpRequest r = post(server, "/api/sync", "{}");
  // The Authorization value gains a CR LF and a second header line; the request is refused before
  // it reaches the server, and the error must not repeat the extra header's name.
  r.headers[0].second = "Bearer abc\r\nX-Injected: 1";
  auto answer = http_request(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().find("X-Injected"), std::string::npos);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpRequest, RedirectToAnotherHostDropsTheAuthorizationHeader) {
  TestServer target;
  TestServer origin;
  origin.set_handler([&](const httplib::Request&, httplib::Response& res) {
    // The redirect sends the client to the target server's port under the host name localhost,
    // which the test treats as another host.
    res.set_redirect("http://localhost:" + std::to_string(target.port()) + "/landed", 302);
  });
  HttpRequest r;
  r.url = origin.base_url() + "/start";
  r.headers = {{"Authorization", std::string("Bearer ") + TOKEN}};
  r.total_timeout = seconds(5);
  auto answer = http_request(r);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(target.request_count(), 1u);
  EXPECT_EQ(target.requests()[0].path, "/landed");
  // The redirect is followed, but the target must receive it without the Authorization header.
  EXPECT_FALSE(target.requests()[0].has_header("Authorization"));
}

TEST(HttpRequest, RedirectIsTheAnswerWhenNotFollowed) {
  TestServer target;
  TestServer origin;
  origin.set_handler(
      [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target.base_url() + "/landed", 302); });
  HttpRequest r;
  r.url = origin.base_url() + "/start";
  // With following off, the 302 itself is the answer and the target is never contacted.
  r.follow_redirects = false;
  r.total_timeout = seconds(5);
  auto answer = http_request(r);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(target.request_count(), 0u);
}

TEST(HttpRequest, ManyThreadsAtOnce) {
  TestServer server;
  server.set_handler(
      [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Each body is unique to its thread and turn, e.g. thread 2, turn 3 sends "203", so an
        // answer counts only if it echoes that exact text.
        const std::string body = std::to_string(t * 100 + i);
        auto r = http_request(post(server, "/echo", body));
        if (r && r->body == body) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 6 threads times 5 requests: all 30 must come back with their own body.
  EXPECT_EQ(ok.load(), 30);
}

// Every body read is held in memory: past the request's cap the transfer ends. An error answer
// keeps its status and the start of its body; a success that does not fit is a failure.
TEST(HttpRequest, BodiesAreReadUpToTheCapAndNoFurther) {
  TestServer server;
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    // The query parameters choose the status and the body size, e.g. ?status=500&size=52428800.
    res.status = std::stoi(req.get_param_value("status"));
    res.set_content(std::string(std::stoul(req.get_param_value("size")), 'b'), "text/plain");
  });
  struct Row {
    const char* name;
    int status;
    std::size_t size;
    std::size_t cap;
    std::string error;      // "" when the answer comes back
    std::size_t body_size;  // of the answer
  } rows[] = {
      {"success within the cap", 200, 1000, 1000, "", 1000},
      {"success over the cap", 200, 1001, 1000, "the answer is larger than 1000 bytes", 0},
      {"error status over the cap keeps its start", 500, 50u << 20, 64 * 1024, "", 64 * 1024},
      {"default cap", 200, DEFAULT_BODY_LIMIT + 1, DEFAULT_BODY_LIMIT, "the answer is larger than 1048576 bytes", 0},
  };
  // A 1001-byte success with a cap of 1000 fails with an error naming the cap; a 500 with a
  // 52428800-byte body and a 65536-byte cap returns exactly 65536 bytes; the default cap,
  // DEFAULT_BODY_LIMIT, appears as 1048576 in its error.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpRequest get;
    get.url = server.base_url() + "/?status=" + std::to_string(row.status) + "&size=" + std::to_string(row.size);
    // 20 s leaves room for the large error body to be sent.
    get.total_timeout = seconds(20);
    get.max_body_bytes = row.cap;
    auto r = http_request(get);
    if (!row.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, row.status);
    EXPECT_EQ(r->body.size(), row.body_size);
  }
}

TEST(HttpRequest, WritesNothingToStandardError) {
  TestServer server;
  test::StderrCapture capture;
  (void)http_request(post(server, "/api/sync", "{}"));
  // The same POST pointed at a closed port, so a connection failure is checked for silence as well
  // as a success.
  HttpRequest refused = post(server, "/x", "{}");
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  (void)http_request(refused);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace orbanel
