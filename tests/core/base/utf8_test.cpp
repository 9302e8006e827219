/*
 * Tests the UTF-8 helpers against one shared table. valid_utf8 judges each input. lossy_utf8
 * replaces ill-formed bytes with REPLACEMENT_CHARACTER and may stop at a byte limit.
 * decode_utf8_front reads one character, and append_utf8 encodes a code point.
 */
#include "core/base/utf8.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

// One encoded replacement character, joined into the expected lossy strings.
const std::string FFFD(REPLACEMENT_CHARACTER);

// valid is what valid_utf8 must answer for in, and lossy is the exact output lossy_utf8 must give.
struct Case {
  const char* name;
  std::string in;
  bool valid;
  std::string lossy;
};

// Every kind of malformed input, with one mark per byte that starts no well-formed sequence.
const Case CASES[] = {
    {"empty", "", true, ""},
    {"ascii", "plain", true, "plain"},
    {"two to four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80", true, "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"stray continuation",
     "a\x80"
     "b",
     false, "a" + FFFD + "b"},
    {"bytes never in UTF-8", "\xFF\xFE", false, FFFD + FFFD},
    {"overlong slash", "\xC0\xAF", false, FFFD + FFFD},
    {"overlong three-byte", "\xE0\x80\xAF", false, FFFD + FFFD + FFFD},
    {"surrogate", "\xED\xA0\x80z", false, FFFD + FFFD + FFFD + "z"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, FFFD + FFFD + FFFD + FFFD},
    {"cut off at the end", "x\xE2\x82", false, "x" + FFFD + FFFD},
    {"cut off before a character", "\xE2\x82\xC3\xA9", false, FFFD + FFFD + "\xC3\xA9"},
};

TEST(Utf8, ValidAndLossyAgreeOnEveryKindOfInput) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.in), c.valid);
    EXPECT_EQ(lossy_utf8(c.in), c.lossy);
    // Whatever the input, the lossy form is itself valid UTF-8.
    EXPECT_TRUE(valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(Utf8, LossyCutsAtTheLimitWithoutSplittingACharacter) {
  // The rocket takes four bytes, so with "abc" it needs seven. A limit of six drops the rocket
  // whole rather than keep part of it.
  EXPECT_EQ(lossy_utf8("abc\xF0\x9F\x9A\x80", 6), "abc");
  EXPECT_EQ(lossy_utf8("abc\xF0\x9F\x9A\x80", 7), "abc\xF0\x9F\x9A\x80");
  EXPECT_EQ(lossy_utf8("ab\xFF", 4), "ab");  // the mark is three bytes and counts whole
  EXPECT_EQ(lossy_utf8("abcdef", 0), "");
}

TEST(Utf8, FrontGivesTheCodePointOrOneBrokenByte) {
  const Utf8Front euro = decode_utf8_front("\xE2\x82\xAC!");
  EXPECT_EQ(euro.code_point, U'€');
  EXPECT_EQ(euro.length, 3u);
  const Utf8Front rocket = decode_utf8_front("\xF0\x9F\x9A\x80");
  EXPECT_EQ(rocket.code_point, U'🚀');
  EXPECT_EQ(rocket.length, 4u);
  // A sequence cut short gives no code point and a length of 1, so a caller steps past only the
  // lead byte and tries again from the next one.
  const Utf8Front cut = decode_utf8_front("\xE2\x82");
  EXPECT_EQ(cut.code_point, std::nullopt);
  EXPECT_EQ(cut.length, 1u);
}

TEST(Utf8, AppendEncodesScalarValuesAndMarksTheRest) {
  std::string out;
  // U+D800 is a surrogate and 0x110000 lies past the last code point. Neither is a scalar value,
  // so each is written as one replacement character.
  for (char32_t c : {U'A', U'é', U'€', U'🚀', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(c, out);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80" + FFFD + FFFD);
}

}  // namespace
}  // namespace orbanel
