/*
 * Checks impossible_figures, which gives no value for an activity whose times and duration it
 * accepts and a reason text otherwise, at both sides of each limit. Each row sets only start, end,
 * duration and the idle and corrected flags, so the outcomes depend on these alone.
 */
#include "core/records/activity_limits.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbanel {
namespace {

using namespace std::chrono;

// Seconds in an hour, so 4 * H is 14400 and 25 * H is 90000.
constexpr std::int64_t H = 3600;

// Parses an RFC 3339 text and keeps its UTC instant.
Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// Where each limit lies, from both sides: the last figures taken and the first refused.
TEST(ActivityLimits, EachLimitTakesItsLastFiguresAndRefusesTheNext) {
  struct Row {
    const char* name;
    const char* start;
    const char* end;
    std::int64_t duration;
    bool idle;
    bool corrected;
    const char* reason;  // nullptr: taken
  };
  // A tracked block may last 14400 s but not 14401; idle blocks and corrections instead share a
  // limit of 90000 s. The duration may exceed its span by 60 s (span 60, duration 120 taken, 121
  // refused), and may fall short of it by 60 s even when the duration is only 40, or by as much as
  // the duration itself (span 200 for 100 taken, span 201 refused). An end one nanosecond before
  // the start is already refused.
  const Row rows[] = {
      {"an empty block", "2025-03-14T09:00:00Z", "2025-03-14T09:00:00Z", 0, false, false, nullptr},
      {"an end a nanosecond before the start", "2025-03-14T09:00:00Z", "2025-03-14T08:59:59.999999999Z", 0, false,
       false, REASON_END_BEFORE_START},
      {"a second below nothing", "2025-03-14T09:00:00Z", "2025-03-14T09:00:00Z", -1, false, false,
       REASON_NEGATIVE_DURATION},
      {"a tracked block of exactly 4 hours", "2025-03-14T09:00:00Z", "2025-03-14T13:00:00Z", 4 * H, false, false,
       nullptr},
      {"a tracked block of 4 hours and a second", "2025-03-14T09:00:00Z", "2025-03-14T13:00:01Z", 4 * H + 1, false,
       false, REASON_OVER_BLOCK_LIMIT},
      {"an idle block of 5 hours", "2025-03-14T09:00:00Z", "2025-03-14T14:00:00Z", 5 * H, true, false, nullptr},
      {"a correction of exactly 25 hours", "2025-10-25T22:00:00Z", "2025-10-26T23:00:00Z", 25 * H, false, true,
       nullptr},
      {"a correction of 25 hours and a second", "2025-10-25T22:00:00Z", "2025-10-26T23:00:01Z", 25 * H + 1, false, true,
       REASON_OVER_DAY_LIMIT},
      {"an idle block of 25 hours and a second", "2025-10-25T22:00:00Z", "2025-10-26T23:00:01Z", 25 * H + 1, true,
       false, REASON_OVER_DAY_LIMIT},
      {"a year, corrected", "2025-03-14T09:00:00Z", "2026-03-14T09:00:00Z", 365 * 24 * H, false, true,
       REASON_OVER_DAY_LIMIT},
      {"the largest duration there is", "2025-03-14T09:00:00Z", "2025-03-14T09:01:00Z",
       std::numeric_limits<std::int64_t>::max(), true, true, REASON_OVER_DAY_LIMIT},
      {"a minute over its span", "2025-03-14T09:00:00Z", "2025-03-14T09:01:00Z", 120, false, false, nullptr},
      {"a minute and a second over its span", "2025-03-14T09:00:00Z", "2025-03-14T09:01:00Z", 121, false, false,
       REASON_DURATION_OVER_SPAN},
      {"under its span by a minute", "2025-03-14T09:00:00Z", "2025-03-14T09:01:40Z", 40, false, false, nullptr},
      {"under its span by the duration itself", "2025-03-14T09:00:00Z", "2025-03-14T09:03:20Z", 100, false, false,
       nullptr},
      {"under its span by a second more than that", "2025-03-14T09:00:00Z", "2025-03-14T09:03:21Z", 100, false, false,
       REASON_DURATION_UNDER_SPAN},
      {"instants centuries apart", "1678-01-01T00:00:00Z", "2261-12-31T23:59:59Z", 60, false, false,
       REASON_DURATION_UNDER_SPAN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Activity a;
    a.timestamp_start = at(row.start);
    a.timestamp_end = at(row.end);
    a.duration_seconds = row.duration;
    a.is_idle = row.idle;
    a.manually_corrected = row.corrected;
    // The largest int64 duration on a 60 s span is reported as over the day limit rather than over
    // its span, so length limits are checked before the span comparison; the centuries-apart row,
    // with duration 60, is refused only for falling short of its span.
    const auto why = impossible_figures(a);
    if (row.reason) {
      EXPECT_EQ(why, std::optional<std::string>(row.reason));
    } else {
      // gtest streams the message only when the expectation fails, that is when why holds a
      // reason, so *why is read only on a non-empty optional.
      EXPECT_EQ(why, std::nullopt) << *why;
    }
  }
}

}  // namespace
}  // namespace orbanel
