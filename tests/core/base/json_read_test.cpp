/*
 * Checks parse_json on bodies built to test its depth limit and on malformed text, expecting
 * either a value or an error reason. The depth cases sit on both sides of JSON_DEPTH_LIMIT and add
 * very deep or unclosed inputs. The reason cases pin the exact messages.
 */
#include "core/base/json_read.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orbanel {
namespace {

std::string nested(int levels, bool objects) { return test::nested_json(levels, objects); }

TEST(ParseJson, DepthIsBoundedBeforeAValueIsBuilt) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // In the last case, two 60-level siblings under one array nest 61 deep, not 120. Depth is how
  // far the parser is nested at one time, not how many brackets it has opened in all.
  const Case cases[] = {
      {"arrays at the limit", nested(JSON_DEPTH_LIMIT, false), true},
      {"objects at the limit", nested(JSON_DEPTH_LIMIT, true), true},
      {"arrays one past", nested(JSON_DEPTH_LIMIT + 1, false), false},
      {"objects one past", nested(JSON_DEPTH_LIMIT + 1, true), false},
      // The body that ended the server: about 600 KB, under every size limit.
      {"100,000 objects under a key", "{\"link\":" + nested(100'000, true) + "}", false},
      {"100,000 arrays", nested(100'000, false), false},
      {"100,000 unclosed brackets", std::string(100'000, '['), false},
      {"brackets inside a string do not count", "[\"" + std::string(1000, '[') + "\"]", true},
      {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"siblings do not add up", "[" + nested(60, false) + "," + nested(60, false) + "]", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
    // error() is read only for a rejection that was expected, so an unexpected acceptance fails on
    // the line above and not here.
    if (!c.accepted && !parsed) {
      // The reason spells out 64, so this text has to change along with JSON_DEPTH_LIMIT.
      EXPECT_EQ(parsed.error(), "JSON nested deeper than 64 levels") << c.name;
    }
    // What was accepted can be copied and written out: the operations that recurse.
    if (parsed) {
      const nlohmann::ordered_json copy = *parsed;
      EXPECT_FALSE(copy.dump().empty()) << c.name;
    }
  }
}

TEST(ParseJson, ReasonsQuoteNothingOfTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Byte positions are 1-based: in the syntax case the s that starts the bare word is the 11th
  // byte, and the empty body fails at byte 1.
  const Case cases[] = {
      {"syntax", "{\"token\": secret-value", "invalid JSON at byte 11"},
      {"empty", "", "invalid JSON at byte 1"},
      {"a number past a double", "[1e400]", "a number in the body is out of range"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace orbanel
