// The bridge between the page and the tracker: reading the page's messages, the reply scripts,
// and exactly one answer for every call from one table of commands and facilities.
#include "shell/tracker/bridge.h"

#include <gtest/gtest.h>

#include <set>

#include "fakes/fake_platform.h"
#include "shell/tracker/facilities.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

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
      {"{\"id\":9,\"cmd\":\"get_clients\",\"args\":{\"x\":\"a\xED\xA0\x80"
       "b\"}}",
       9, nullptr},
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
  EXPECT_EQ(bridge_reply_script(7, Json{{"a", 1}}),
            R"(window.__orbanelReply && window.__orbanelReply(7,true,{"a":1});)");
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
      {"shell:settings_get", Json{{"key", 5}}, false,
       R"(command "shell:settings_get": argument "key" must be a string)"},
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
  FakePlatform platform;
  const Bridge bridge(&test::test_store(), platform);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cmd);
    int answers = 0;
    CommandResult got = Json(nullptr);
    bridge.route(BridgeCall{1, row.cmd, row.args}, [&](CommandResult r) {
      ++answers;
      got = std::move(r);
    });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(got.has_value(), row.ok);
    if (!row.ok) {
      EXPECT_TRUE(got.error().starts_with(row.error_start)) << got.error();
    }
  }
  CommandResult before_setup = Json(nullptr);
  Bridge(nullptr, platform).route(BridgeCall{1, "get_clients", Json::object()}, [&](CommandResult r) {
    before_setup = std::move(r);
  });
  EXPECT_EQ(before_setup, CommandResult(std::unexpected(std::string("the store is not open"))));
}

TEST(BridgeMessages, OneTableHoldsEveryCommandAndFacilityOnce) {
  const std::set<std::string_view> facilities = {"shell:settings_get",
                                                 "shell:settings_set",
                                                 "shell:settings_delete",
                                                 "shell:connection",
                                                 "shell:connect",
                                                 "shell:open_link",
                                                 "shell:http_get",
                                                 "shell:autostart_get",
                                                 "shell:autostart_set",
                                                 "shell:window_access_get",
                                                 "shell:window_access_install",
                                                 "shell:app_version",
                                                 "shell:choose_export_path",
                                                 "shell:update_check",
                                                 "shell:update_install",
                                                 "shell:update_progress",
                                                 "shell:restart"};
  std::multiset<std::string_view> names;
  for (const auto& entry : bridge_table()) names.insert(entry.name);
  for (auto name : facilities) EXPECT_EQ(names.count(name), 1u) << name;
  for (const auto& entry : command_table()) EXPECT_EQ(names.count(entry.name), 1u) << entry.name;
  EXPECT_EQ(names.size(), command_table().size() + facilities.size());
}

}  // namespace
}  // namespace orbanel
