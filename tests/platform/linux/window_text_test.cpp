/*
 * Parametrised checks that clean_window_text turns raw title bytes into valid UTF-8 no longer than
 * a byte limit. In every case shown, each invalid byte becomes one FFFD sequence, and the cut
 * never splits a character or a replacement.
 */
#include "platform/linux/window_text.h"

#include <gtest/gtest.h>

namespace orbanel {
namespace {

struct TextCase {
  const char* name;
  std::string raw;
  std::size_t limit;
  std::string want;
};

class CleanWindowText : public testing::TestWithParam<TextCase> {};

TEST_P(CleanWindowText, GivesValidUtf8WithinTheLimit) {
  const TextCase& c = GetParam();
  EXPECT_EQ(clean_window_text(c.raw, c.limit), c.want);
}

// Three bytes long. This is why replacement_not_split gives "ab": "ab" plus one replacement would
// be 5 bytes against a limit of 4.
const std::string FFFD = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanWindowText,
    testing::Values(TextCase{"accents_and_emoji_pass", "Caf\xC3\xA9 \xF0\x9F\x9A\x80", 1024,
                             "Caf\xC3\xA9 \xF0\x9F\x9A\x80"},
                    TextCase{"stray_bytes_replaced", "ab\xFF\xFE", 1024, "ab" + FFFD + FFFD},
                    TextCase{"overlong_slash_replaced", "a\xC0\xAF", 1024, "a" + FFFD + FFFD},
                    TextCase{"surrogate_replaced", "\xED\xA0\x80z", 1024, FFFD + FFFD + FFFD + "z"},
                    TextCase{"beyond_u10ffff_replaced", "\xF4\x90\x80\x80", 1024, FFFD + FFFD + FFFD + FFFD},
                    TextCase{"truncated_sequence_replaced", "x\xE2\x82", 1024, "x" + FFFD + FFFD},
                    // A 4-byte emoji that would cross the limit is left out whole.
                    TextCase{"cut_before_split_character", "abc\xF0\x9F\x9A\x80", 5, "abc"},
                    TextCase{"cut_exactly_at_limit", "abcdef", 4, "abcd"},
                    TextCase{"replacement_not_split", "ab\xFF", 4, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// 5000 two-byte characters make 10,000 bytes. The result must equal a prefix exactly
// MAX_WINDOW_TEXT_BYTES long, which holds only while that limit is even and below 10,000, so the
// cut falls between characters.
TEST(CleanWindowText, AbsurdlyLongTitleIsCutToTheDefaultLimit) {
  std::string title;
  for (int i = 0; i < 5000; ++i) title += "\xC3\xA9";  // 10,000 bytes of two-byte characters
  const std::string cleaned = clean_window_text(title);
  EXPECT_EQ(cleaned.size(), MAX_WINDOW_TEXT_BYTES);
  EXPECT_EQ(cleaned, title.substr(0, MAX_WINDOW_TEXT_BYTES));
}

}  // namespace
}  // namespace orbanel
