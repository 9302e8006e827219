/*
 * Tests instant text in both directions. to_stored and to_json_instant write UTC with a trimmed
 * fraction. parse_rfc3339 reads any offset into a UTC instant and keeps the offset.
 * local_date_text and local_midnight follow the TZ variable. Text that parse_rfc3339 refuses
 * becomes epoch() through parse_instant_or_epoch.
 */
#include "core/base/time_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbanel {
namespace {

using namespace std::chrono;

// Builds an Instant from Unix seconds plus a nanosecond part, so each case states both exactly.
Instant at(long long unix_seconds, long long nanos = 0) { return Instant{seconds(unix_seconds) + nanoseconds(nanos)}; }

// 250'100'000 ns needs six digits, "250100", because three would drop the trailing 100 µs. 1 ns
// needs all nine, and zero writes no dot or fraction at all. The stored form ends in +00:00 and
// the JSON form in Z.
TEST(InstantForms, FractionUsesFewestOfThreeSixOrNineDigits) {
  struct Case {
    long long nanos;
    const char* stored;
    const char* json;
  } cases[] = {
      {0, "2025-03-14T09:30:05+00:00", "2025-03-14T09:30:05Z"},
      {250'000'000, "2025-03-14T09:30:05.250+00:00", "2025-03-14T09:30:05.250Z"},
      {250'100'000, "2025-03-14T09:30:05.250100+00:00", "2025-03-14T09:30:05.250100Z"},
      {1, "2025-03-14T09:30:05.000000001+00:00", "2025-03-14T09:30:05.000000001Z"},
      {999'999'999, "2025-03-14T09:30:05.999999999+00:00", "2025-03-14T09:30:05.999999999Z"},
  };
  for (const auto& c : cases) {
    const Instant t = at(1'741'944'605, c.nanos);
    EXPECT_EQ(to_stored(t), c.stored);
    EXPECT_EQ(to_json_instant(t), c.json);
  }
  // The epoch writes as 1970 midnight with Z, the same value parse_instant_or_epoch falls back to.
  EXPECT_EQ(to_json_instant(epoch()), "1970-01-01T00:00:00Z");
}

// The T and Z may be lower case, or the T may be a space. Wall times with offsets name the same
// UTC instant: 04:00:05 plus 5 h 30 min is 09:30:05Z, and the offset is kept as -19800 s.
TEST(InstantForms, ParsesAnyRfc3339TextIntoUtc) {
  struct Case {
    const char* text;
    long long unix_seconds;
    long long nanos;
    int offset;
  } cases[] = {
      {"2025-03-14T09:30:05+00:00", 1'741'944'605, 0, 0},
      {"2025-03-14T09:30:05Z", 1'741'944'605, 0, 0},
      {"2025-03-14t09:30:05z", 1'741'944'605, 0, 0},
      {"2025-03-14 09:30:05Z", 1'741'944'605, 0, 0},
      {"2025-03-14T10:30:05.5+01:00", 1'741'944'605, 500'000'000, 3600},
      {"2025-03-14T04:00:05-05:30", 1'741'944'605, 0, -19800},
      {"2025-03-14T09:30:05.1234567891Z", 1'741'944'605, 123'456'789, 0},  // beyond ns: truncated
  };
  for (const auto& c : cases) {
    const auto p = parse_rfc3339(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->utc, at(c.unix_seconds, c.nanos)) << c.text;
    EXPECT_EQ(p->offset_seconds, c.offset) << c.text;
  }
}

TEST(InstantForms, RejectsTextThatIsNotRfc3339) {
  // Refused are a date with no time or offset, impossible days and hours, a +24:00 offset, an
  // empty fraction, trailing text, an unpadded month, bare Unix seconds and years the clock cannot
  // hold.
  for (const char* bad :
       {"", "garbage", "2025-03-14", "2025-03-14T09:30:05", "2025-02-30T00:00:00Z", "2025-03-14T24:00:00Z",
        "2025-03-14T09:30:05+24:00", "2025-03-14T09:30:05.Z", "2025-03-14T09:30:05Zjunk", "2025-3-14T09:30:05Z",
        "1741944605", "1012-03-01T10:00:00Z", "2300-01-01T00:00:00+00:00"}) {  // beyond the nanosecond clock
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
    EXPECT_EQ(parse_instant_or_epoch(bad), epoch()) << bad;
  }
}

TEST(InstantForms, WritesAWallTimeInAGivenOffset) {
  const Instant t = at(1'741'944'605);
  EXPECT_EQ(to_rfc3339_with_offset(t, 3600), "2025-03-14T10:30:05+01:00");
  EXPECT_EQ(to_rfc3339_with_offset(t, -19800), "2025-03-14T04:00:05-05:30");
  EXPECT_EQ(to_naive(t), "2025-03-14T09:30:05");
}

// setenv plus tzset switches this process's local zone, and the end of the test unsets it so other
// tests use the machine zone again.
TEST(LocalDates, FollowTheMachineTimeZone) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  struct Case {
    const char* instant;
    const char* local_date;
  } cases[] = {
      {"2025-03-14T04:00:00Z", "2025-03-14"},  // midnight EDT
      {"2025-03-14T03:59:59Z", "2025-03-13"},
      {"2025-03-09T05:00:00Z", "2025-03-09"},  // midnight EST, the day clocks go forward
      {"2025-03-14T00:30:00+02:00", "2025-03-13"},
  };
  // New York is four hours behind UTC on these dates, so 04:00Z is local midnight and a second
  // earlier is still the 13th. The +02:00 case is 22:30Z on the 13th, which is 18:30 local.
  for (const auto& c : cases) EXPECT_EQ(local_date_text(parse_instant_or_epoch(c.instant)), c.local_date) << c.instant;
  // On 9 March midnight comes before the 02:00 switch to summer time, so it is still five hours
  // behind UTC. A day later it is four hours behind.
  EXPECT_EQ(local_midnight({2025, 3, 9}), parse_instant_or_epoch("2025-03-09T05:00:00Z"));
  EXPECT_EQ(local_midnight({2025, 3, 10}), parse_instant_or_epoch("2025-03-10T04:00:00Z"));
  ::unsetenv("TZ");
  ::tzset();
}

TEST(LocalDates, DateTextMustBeAStrictCalendarDate) {
  // 2024 is a leap year, so 29 February exists there and not in 2025. One-digit months, other
  // field orders, empty text and trailing text are refused.
  EXPECT_TRUE(parse_date_text("2024-02-29"));
  for (const char* bad : {"2025-02-29", "2025-13-01", "2025-3-14", "14/03/2025", "", "2025-03-14x"})
    EXPECT_FALSE(parse_date_text(bad)) << bad;
}

}  // namespace
}  // namespace orbanel
