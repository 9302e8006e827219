#include "core/records/activity_limits.h"

#include <algorithm>
#include <chrono>

namespace orbanel {

std::optional<std::string> impossible_figures(const Activity& a) {
  using namespace std::chrono;
  if (a.timestamp_end < a.timestamp_start) return REASON_END_BEFORE_START;
  if (a.duration_seconds < 0) return REASON_NEGATIVE_DURATION;
  if (!a.is_idle && !a.manually_corrected && a.duration_seconds > MAX_BLOCK_SECONDS) return REASON_OVER_BLOCK_LIMIT;
  if (a.duration_seconds > MAX_DAY_BLOCK_SECONDS) return REASON_OVER_DAY_LIMIT;

  // A merged row's duration is the sum of its pieces, each at least 3 s long and each starting
  // less than 3 s after the one before ended: the span runs over the duration by the gaps, which
  // add up to a few minutes over hours of one-minute pieces, but never to the duration itself.
  // Past a minute the other way the duration counts time the block does not cover.
  const seconds rough_span = floor<seconds>(a.timestamp_end) - floor<seconds>(a.timestamp_start);
  // Beyond this the verdict is the same and the exact span might not fit in nanoseconds.
  if (rough_span > seconds(2 * (MAX_DAY_BLOCK_SECONDS + SPAN_TOLERANCE_SECONDS))) return REASON_DURATION_UNDER_SPAN;
  const Nanos span = a.timestamp_end - a.timestamp_start;
  const Nanos duration = seconds(a.duration_seconds);
  const Nanos tolerance = seconds(SPAN_TOLERANCE_SECONDS);
  if (duration > span + tolerance) return REASON_DURATION_OVER_SPAN;
  if (span - duration > std::max(tolerance, duration)) return REASON_DURATION_UNDER_SPAN;
  return std::nullopt;
}

}  // namespace orbanel
