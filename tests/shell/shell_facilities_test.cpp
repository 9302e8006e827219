// The shell's facilities that need no display: settings store, link filter, the page's HTTP
// requests, the bridge's message handling, the page files and the tray's handlers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <future>
#include <sstream>
#include <thread>

#include "core/sync/sync_config.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_platform.h"
#include "shell/tracker/bridge.h"
#include "shell/tracker/facilities.h"
#include "shell/tracker/http_facility.h"
#include "shell/common/links.h"
#include "shell/window/page_view.h"
#include "shell/tracker/settings_store.h"
#include "shell/tracker/tray.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using test::TempDir;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// ---- settings store -------------------------------------------------------------------------

TEST(SettingsStore, KeepsValuesOfAnyJsonKindAndDeletesThem) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);  // no file yet
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://example.test"));
  ASSERT_TRUE(settings_set(store, "list", Json::array({1, "two", nullptr})));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://example.test");
  EXPECT_EQ(settings_get(store, "list").value(), Json::array({1, "two", nullptr}));
  ASSERT_TRUE(settings_delete(store, "apiUrl"));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);
  // The file itself is one plain JSON object, readable by anything.
  EXPECT_EQ(Json::parse(read_text(dir.path() / "tracker-settings.json")), (Json{{"list", {1, "two", nullptr}}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary files left";
}

TEST(SettingsStore, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://old.test"));
  const std::string before = read_text(store.file);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The new content is written and synced, and the process dies before the rename.
    (void)write_file_atomically(store.file, R"({"apiUrl": "https://new.test"})", [] { _exit(0); });
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(read_text(store.file), before);
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://old.test");
  // The leftover temporary file does not disturb later saves.
  ASSERT_TRUE(settings_set(store, "apiUrl", "https://next.test"));
  EXPECT_EQ(settings_get(store, "apiUrl").value(), "https://next.test");
}

TEST(SettingsStore, FileThatIsNotJsonReadsEmptyAndIsKeptAsBadOnTheNextSave) {
  for (std::string broken : {"{not json", "[1, 2, 3]", "\"text\""}) {
    SCOPED_TRACE(broken);
    TempDir dir;
    auto store = settings_store_in(dir.path());
    write_text(store.file, broken);
    EXPECT_EQ(settings_get(store, "apiUrl").value(), nullptr);
    ASSERT_TRUE(settings_set(store, "apiUrl", "https://x.test"));
    EXPECT_EQ(Json::parse(read_text(store.file)), (Json{{"apiUrl", "https://x.test"}}));
    EXPECT_EQ(read_text(dir.path() / "tracker-settings.json.bad"), broken);
  }
}

TEST(SettingsStore, EveryBrokenFileIsKeptNoneReplacesAnEarlierOne) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  const std::string broken[] = {"{first", "{second", "{third"};
  for (const auto& text : broken) {
    write_text(store.file, text);
    ASSERT_TRUE(settings_set(store, "apiUrl", "https://x.test"));
  }
  EXPECT_EQ(read_text(dir.path() / "tracker-settings.json.bad"), broken[0]);
  EXPECT_EQ(read_text(dir.path() / "tracker-settings.json.bad.1"), broken[1]);
  EXPECT_EQ(read_text(dir.path() / "tracker-settings.json.bad.2"), broken[2]);
}

TEST(SettingsStore, UnreadableFileIsAnErrorAndIsNeverOverwritten) {
  TempDir dir;
  auto store = settings_store_in(dir.path());
  std::filesystem::create_directory(store.file);  // exists, but cannot be read as a file
  auto got = settings_get(store, "apiUrl");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("settings: cannot read ")) << got.error();
  EXPECT_FALSE(settings_set(store, "apiUrl", "x"));
  EXPECT_TRUE(std::filesystem::is_directory(store.file));
}

// ---- links -----------------------------------------------------------------------------------

TEST(Links, OnlyWebMailAndPhoneAddressesMayOpen) {
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {
      {"https://example.com/page?q=1", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"tel:+34600000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orbanel://app/index.html", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nx", false},
      {"mailto:", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& row : rows) EXPECT_EQ(link_may_open(row.url), row.allowed) << row.url;
}

TEST(Links, RefusedAddressIsNeverHandedOn) {
  auto r = open_link("file:///etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "open_link: only http, https, mailto and tel addresses open");
}

// ---- the page's HTTP requests ------------------------------------------------------------------

// Runs a facility and waits for its one answer (it may come from another thread).
CommandResult run_facility(std::string_view name, const Json& args = Json::object()) {
  std::promise<CommandResult> answer;
  route_bridge_call(BridgeCall{1, std::string(name), args}, [&](CommandResult r) { answer.set_value(std::move(r)); });
  auto future = answer.get_future();
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::unexpected(std::string("no answer"));
  return future.get();
}


TEST(PageHttp, RequestsStayOnTheOriginOfTheBaseUrl) {
  struct Row {
    const char* base;
    const char* path;
    const char* url;  // nullptr: refused
  } rows[] = {
      {"https://agency.test", "/api/sync", "https://agency.test/api/sync"},
      {"https://agency.test/", "/api/team-summary", "https://agency.test/api/team-summary"},
      {"http://127.0.0.1:8080/base", "/api/sync", "http://127.0.0.1:8080/base/api/sync"},
      {"https://agency.test", "/other", nullptr},             // not under /api/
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
      {"https://agency.test", "/api/team-summary?day=2025-03-14", "https://agency.test/api/team-summary?day=2025-03-14"},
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
    auto got = run_facility("shell:http_get", args);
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

// ---- bridge messages ----------------------------------------------------------------------------

TEST(BridgeMessages, MalformedMessagesAreAnsweredWhenTheyHaveAnIdAndDroppedOtherwise) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> id;
    const char* error;  // nullptr: a valid call
  } rows[] = {
      {R"({"id":1,"cmd":"get_clients","args":{}})", 1, nullptr},
      {R"({"id":2,"cmd":"get_clients"})", 2, nullptr},
      {R"({"id":3,"cmd":"get_clients","args":null})", 3, nullptr},
      {"not json", std::nullopt, "bridge: the message is not a JSON object"},
      {"[1,2]", std::nullopt, "bridge: the message is not a JSON object"},
      {R"({"cmd":"get_clients"})", std::nullopt, "bridge: the message has no numeric id"},
      {R"({"id":"7","cmd":"get_clients"})", std::nullopt, "bridge: the message has no numeric id"},
      {R"({"id":0,"cmd":"get_clients"})", std::nullopt, "bridge: the message has no numeric id"},
      {R"({"id":1.5,"cmd":"get_clients"})", std::nullopt, "bridge: the message has no numeric id"},
      {R"({"id":4})", 4, "bridge: the message names no command"},
      {R"({"id":5,"cmd":42})", 5, "bridge: the message names no command"},
      {R"({"id":6,"cmd":"get_clients","args":[1]})", 6, "bridge: the arguments of get_clients are not an object"},
      {R"({"id":10,"unreadable":true})", 10, "bridge: the message could not be read as JSON"},
      // Half of a surrogate pair, as JSON.stringify writes it, or as raw bytes: answered.
      {R"({"id":7,"cmd":"get_clients","args":{"x":"a\uD800b"}})", 7, nullptr},
      {R"({"id":8,"cmd":"get_clients","args":{"x":"\udc00"}})", 8, nullptr},
      {"{\"id\":9,\"cmd\":\"get_clients\",\"args\":{\"x\":\"a\xED\xA0\x80" "b\"}}", 9, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto m = read_bridge_message(row.text);
    EXPECT_EQ(m.id, row.id);
    if (row.error) {
      ASSERT_FALSE(m.call);
      EXPECT_EQ(m.call.error(), row.error);
    } else {
      ASSERT_TRUE(m.call) << m.call.error();
      EXPECT_EQ(m.call->cmd, "get_clients");
      EXPECT_TRUE(m.call->args.is_object());
    }
  }
}

TEST(BridgeMessages, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Row {
    const char* name;
    const char* text;
    const char* repaired;
  } rows[] = {
      {"lone high", R"({"a":"a\uD800b"})", R"({"a":"a\ufffdb"})"},
      {"lone low", R"({"a":"\uDC00"})", R"({"a":"\ufffd"})"},
      {"high at the end", R"({"a":"x\ud83d"})", R"({"a":"x\ufffd"})"},
      {"two highs", R"({"a":"\ud83d\ud83d\ude00"})", R"({"a":"\ufffd\ud83d\ude00"})"},
      {"proper pair kept", R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},
      {"escaped backslash is no escape", R"({"a":"\\uD800"})", R"({"a":"\\uD800"})"},
      {"other escapes kept", R"({"a\"":"\n\u00e9"})", R"({"a\"":"\n\u00e9"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(repair_lone_surrogates(row.text), row.repaired);
  }
  auto m = read_bridge_message(R"({"id":3,"cmd":"update_activity_label","args":{"id":"x","label":"a\uD800b"}})");
  ASSERT_TRUE(m.call) << m.call.error();
  EXPECT_EQ(m.call->args["label"], "a\uFFFDb");
}

TEST(BridgeMessages, ReplyScriptIsSerializedNeverPasted) {
  EXPECT_EQ(bridge_reply_script(7, Json{{"a", 1}}), R"(window.__orbanelReply && window.__orbanelReply(7,true,{"a":1});)");
  // Quotes, a closing script tag, line separators and broken UTF-8 all stay inside the string.
  std::string nasty = "x\");alert(1);//</script>\u2028\xff";
  auto script = bridge_reply_script(8, std::unexpected(nasty));
  EXPECT_EQ(script,
            "window.__orbanelReply && window.__orbanelReply(8,false,"
            R"("x\");alert(1);//</script>\u2028\ufffd");)");
}

TEST(BridgeMessages, EveryCallGetsExactlyOneAnswerUnknownNamesIncluded) {
  struct Row {
    const char* cmd;
    Json args;
    bool ok;
    const char* error_start;
  } rows[] = {
      {"shell:app_version", Json::object(), true, nullptr},
      {"shell:no_such_thing", Json::object(), false, R"(unknown command "shell:no_such_thing")"},
      {"shell:settings_get", Json{{"key", 5}}, false, R"(command "shell:settings_get": argument "key" must be a string)"},
      {"shell:open_link", Json{{"url", "file:///etc/passwd"}}, false, "open_link: "},
      {"shell:http_get", Json{{"baseUrl", "https://a.test"}, {"path", "/x"}}, false, "http_get: "},
      {"shell:http_get", Json{{"baseUrl", "https://a.test"}, {"path", "/api/x"}, {"token", 5}}, false,
       R"(command "shell:http_get": argument "token" must be a string or null)"},
      {"shell:autostart_set", Json{{"enabled", "yes"}}, false,
       R"(command "shell:autostart_set": argument "enabled" must be a boolean)"},
      {"get_tracking", Json::object(), false, ""},
      {"GET_MEETING_OVERRIDE", Json::object(), false, ""},
      {"get_meeting_override", Json::object(), true, nullptr},
  };
  set_bridge_store(&test::test_store());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    int answers = 0;
    CommandResult got = Json(nullptr);
    route_bridge_call(BridgeCall{1, row.cmd, row.args}, [&](CommandResult r) {
      ++answers;
      got = std::move(r);
    });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(got.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_TRUE(got.error().starts_with(row.error_start)) << got.error();
    }
  }
  set_bridge_store(nullptr);
  CommandResult before_setup = Json(nullptr);
  route_bridge_call(BridgeCall{1, "get_clients", Json::object()}, [&](CommandResult r) { before_setup = std::move(r); });
  EXPECT_EQ(before_setup, CommandResult(std::unexpected(std::string("the store is not open"))));
}

TEST(BridgeMessages, OneTableHoldsEveryCommandAndFacilityOnce) {
  const std::set<std::string_view> facilities = {
      "shell:settings_get",   "shell:settings_set",  "shell:settings_delete", "shell:connection",
      "shell:connect",        "shell:open_link",     "shell:http_get",
      "shell:autostart_get",  "shell:autostart_set", "shell:window_access_get", "shell:window_access_install",
      "shell:app_version",    "shell:update_check",
      "shell:update_install", "shell:update_progress", "shell:restart"};
  std::multiset<std::string_view> names;
  for (const auto& entry : bridge_table()) names.insert(entry.name);
  for (auto name : facilities) EXPECT_EQ(names.count(name), 1u) << name;
  for (const auto& entry : command_table()) EXPECT_EQ(names.count(entry.name), 1u) << entry.name;
  EXPECT_EQ(names.size(), command_table().size() + facilities.size());
}

// ---- window access -------------------------------------------------------------------------------

TEST(WindowAccessFacility, TellsThePageWhetherWindowsCanBeReadAndInstallsTheAddOn) {
  FakePlatform fake;
  set_bridge_platform(&fake);
  fake.edit([](auto& s) {
    s.window_access = {WindowAccess::needs_install, "gnome"};
    s.window_access_after_install = {WindowAccess::waiting, "gnome"};
    s.install_error = "GNOME Shell does not answer: timeout";
  });
  EXPECT_EQ(run_facility("shell:window_access_get"), (Json{{"access", "needs_install"}, {"desktop", "gnome"}}));
  EXPECT_EQ(run_facility("shell:window_access_install"),
            CommandResult(std::unexpected(std::string("window_access: GNOME Shell does not answer: timeout"))));
  fake.edit([](auto& s) { s.install_error.reset(); });
  EXPECT_EQ(run_facility("shell:window_access_install"), Json(nullptr));
  EXPECT_EQ(run_facility("shell:window_access_get"), (Json{{"access", "waiting"}, {"desktop", "gnome"}}));
  EXPECT_EQ(fake.reporter_installs, 2);
  set_bridge_platform(nullptr);
}

// ---- page files ---------------------------------------------------------------------------------

TEST(PageFiles, AddressesMapToPackedPathsAndTypes) {
  const std::pair<const char*, const char*> paths[] = {
      {"orbanel://app/", "/index.html"},
      {"orbanel://app/index.html?x=1#top", "/index.html"},
      {"orbanel://app/assets/index-abc.js", "/assets/index-abc.js"},
      {"orbanel://app/assets/../../etc", ""},
      {"orbanel://app/assets//x.js", ""},
      {"orbanel://other/index.html", ""},
      {"https://app/index.html", ""},
  };
  for (auto [uri, path] : paths) EXPECT_EQ(page_resource_path(uri), path) << uri;

  const std::pair<const char*, const char*> types[] = {
      {"/index.html", "text/html"},      {"/assets/a.JS", "text/javascript"},
      {"/assets/a.css", "text/css"},     {"/assets/font.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"},    {"/assets.d/noext", "application/octet-stream"},
  };
  for (auto [path, type] : types) EXPECT_EQ(page_mime_type(path), type) << path;
}

// ---- tray handlers --------------------------------------------------------------------------------

struct FakeWindow {
  bool visible = false;
  int shows = 0, hides = 0, quits = 0;
  std::optional<bool> mark;
  std::string pause_text;
  TrayActions actions() {
    return TrayActions{
        .window_visible = [this] { return visible; },
        .show_window = [this] { ++shows, visible = true; },
        .hide_window = [this] { ++hides, visible = false; },
        .quit = [this] { ++quits; },
        .set_meeting_mark = [this](bool on) { mark = on; },
        .set_pause_text = [this](const std::string& t) { pause_text = t; },
    };
  }
};

TEST(TrayHandlers, ShowHidesAVisibleWindowAndShowsAHiddenOne) {
  FakeWindow w;
  w.visible = true;
  auto a = w.actions();
  on_tray_item("show", a);
  EXPECT_FALSE(w.visible);
  on_tray_item("show", a);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.hides, 1);
  EXPECT_EQ(w.shows, 1);
  on_tray_item("quit", a);
  EXPECT_EQ(w.quits, 1);
  on_tray_item("unknown", a);  // does nothing
  EXPECT_EQ(w.shows + w.hides + w.quits, 3);
}

TEST(TrayHandlers, MeetingItemFlipsTheSwitchAndItsMark) {
  reset_tracking_status();
  FakeWindow w;
  auto a = w.actions();
  on_tray_item("meeting_override", a);
  EXPECT_TRUE(MANUAL_MEETING.load());
  EXPECT_EQ(w.mark, true);
  on_tray_item("meeting_override", a);
  EXPECT_FALSE(MANUAL_MEETING.load());
  EXPECT_EQ(w.mark, false);
}

TEST(TrayHandlers, PauseItemPausesAndResumesAndItsTextFollows) {
  reset_tracking_status();
  FakeWindow w;
  auto a = w.actions();
  EXPECT_EQ(pause_item_text(IS_TRACKING.load()), "Pausar seguimiento");
  on_tray_item("pause", a);
  EXPECT_FALSE(IS_TRACKING.load());
  EXPECT_EQ(w.pause_text, "Reanudar seguimiento");
  on_tray_item("pause", a);
  EXPECT_TRUE(IS_TRACKING.load());
  EXPECT_EQ(w.pause_text, "Pausar seguimiento");
}

}  // namespace
}  // namespace orbanel
