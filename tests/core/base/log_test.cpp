/*
 * Tests excerpt, which quotes text cut to a byte limit on one line, and log_line, which writes
 * tagged lines to stderr, captured here through test::StderrCapture.
 */
#include "core/base/log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace orbanel {
namespace {

TEST(Excerpt, QuotesAFewHundredBytesOnOneReadableLine) {
  // In the row where a character is never split, é takes two bytes, so "abé" is 4 bytes. A 3-byte
  // limit stops after "ab" rather than halfway through é, and the note still gives all 4 bytes.
  struct Row {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string quoted;
  } rows[] = {
      {"short text unchanged", "oops", 300, "oops"},
      {"exactly the limit", std::string(300, 'x'), 300, std::string(300, 'x')},
      {"cut with the whole length", std::string(50'000'000, 'x'), 300,
       std::string(300, 'x') + "\u2026 (50000000 bytes in all)"},
      {"line ends and tabs become spaces", "a\nb\r\nc\td", 300, "a b  c d"},
      {"a character is never split", "ab\u00e9", 3, "ab\u2026 (4 bytes in all)"},
      {"broken bytes are replaced",
       "a\xff"
       "b",
       300,
       "a\uFFFD"
       "b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(excerpt(row.text, row.limit), row.quoted);
  }
}

TEST(LogLine, EveryLineIsOneLineOfBoundedLength) {
  test::StderrCapture errors;
  log_line("sync", "batch failed: " + std::string(5'000'000, 'z') + "\nsecond line");
  log_line("", "plain");
  const std::string text = errors.text();
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // A 5 MB message still gives a first line within a fixed margin of LOG_LINE_BYTES.
  EXPECT_LE(first_end, LOG_LINE_BYTES + 40);
  EXPECT_EQ(text.substr(0, 21), "[sync] batch failed: ");
  // An empty tag writes no bracket prefix. The first message's own "\nsecond line" never starts a
  // line of its own, so "plain" follows the first newline directly.
  EXPECT_EQ(text.substr(first_end + 1), "plain\n");
}

}  // namespace
}  // namespace orbanel
