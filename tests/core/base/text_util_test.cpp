/*
 * Tests to_lower_utf8 over cased scripts written in two to four UTF-8 bytes, over text with no
 * case and over malformed bytes. It also tests lower_code_point on single code points.
 */
#include "core/base/text_util.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

TEST(ToLowerUtf8, MapsEveryCasedScript) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // ß and × have no lowercase form and stay as they are, İ becomes a plain i, and the letter-like
  // signs become the ordinary letters they look like.
  const Case cases[] = {
      {"ascii", "Visual Studio CODE 1.2", "visual studio code 1.2"},
      {"latin-1", "ÁÉÍÓÚÑÜ ÇÀ Ø Þ × ß", "áéíóúñü çà ø þ × ß"},
      {"title with accents", "ÉQUIPE Clínica", "équipe clínica"},
      {"latin extended-a", "ŁÓDŹ ŠKODA ŐŰ Ÿ", "łódź škoda őű ÿ"},
      {"dotted capital i", "İSTANBUL", "istanbul"},
      {"greek", "ΑΘΗΝΑ Ά Ώ", "αθηνα ά ώ"},
      {"cyrillic", "МОСКВА ЁЖ Ї Ґ", "москва ёж ї ґ"},
      {"armenian", "ՀԱՅ", "հայ"},
      {"latin extended additional", "ẞ ẠỲ", "ß ạỳ"},
      {"letter-like", "\u212A\u212B \u2126", "k\u00e5 \u03c9"},
      {"full-width", "ＺＯＯＭ", "ｚｏｏｍ"},
      {"deseret (4-byte)", "\U00010400", "\U00010428"},
      {"cherokee", "\u13A0\u13F0", "\uAB70\u13F8"},
      {"osage and adlam (4-byte)", "\U000104B0 \U0001E900", "\U000104D8 \U0001E922"},
      {"georgian mtavruli", "\u1C90", "\u10D0"},
      {"no case", "日本語 – 😀", "日本語 – 😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_utf8(c.in), c.out) << c.name;
}

TEST(ToLowerUtf8, InvalidBytesPassThroughUnchanged) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Each broken byte is copied as it is and decoding resumes at the next byte, so the ASCII around
  // it is still lowered. In the last case the lone \xC3 stays, and the \xC3\x81 that follows still
  // becomes \xC3\xA1.
  const Case cases[] = {
      {"stray continuation",
       "A\x80"
       "B",
       "a\x80"
       "b"},
      {"truncated at end", "ÉQUIPE\xC3", "équipe\xC3"},
      {"truncated in middle", "X\xE2\x80Y", "x\xE2\x80y"},
      {"overlong slash",
       "\xC0\xAF"
       "Z",
       "\xC0\xAF"
       "z"},
      {"surrogate", "\xED\xA0\x80Q", "\xED\xA0\x80q"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80W", "\xF4\x90\x80\x80w"},
      {"lone lead before upper", "\xC3\xC3\x81", "\xC3\xC3\xA1"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_utf8(c.in), c.out) << c.name;
}

// In the Ā and Ĺ stretches capitals and small letters alternate. Capitals sit at even code points
// from Ā and at odd ones from Ĺ. A capital moves up by one, and a small letter maps to itself.
TEST(LowerCodePoint, PairedRangesOnlyMoveTheUpperHalf) {
  EXPECT_EQ(lower_code_point(U'Ā'), U'ā');
  EXPECT_EQ(lower_code_point(U'ā'), U'ā');
  EXPECT_EQ(lower_code_point(U'Ĺ'), U'ĺ');  // odd-started stretch
  EXPECT_EQ(lower_code_point(U'ĺ'), U'ĺ');
  EXPECT_EQ(lower_code_point(U'Ѡ'), U'ѡ');
  EXPECT_EQ(lower_code_point(U'Ӂ'), U'ӂ');
  // Ӏ is the exception: its small letter ӏ is not the next code point.
  EXPECT_EQ(lower_code_point(U'Ӏ'), U'ӏ');
  // U+10FFFF, the highest code point, has no case and comes back unchanged.
  EXPECT_EQ(lower_code_point(0x10FFFF), 0x10FFFFu);
}

}  // namespace
}  // namespace orbanel
