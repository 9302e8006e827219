#include "activity_checks.h"

#include <algorithm>
#include <chrono>

namespace orbanel::server {

std::optional<std::string> impossible_figures(const Activity& a) {
  using namespace std::chrono;
  if (a.timestamp_end < a.timestamp_start) return "end before start";
  if (a.duration_seconds < 0) return "negative duration";
  if (!a.is_idle && !a.manually_corrected && a.duration_seconds > MAX_BLOCK_SECONDS) return "longer than 4 hours";
  if (a.duration_seconds > MAX_DAY_BLOCK_SECONDS) return "longer than 25 hours";

  // A merged row's duration is the sum of its pieces, each at least 3 s long and each starting
  // less than 3 s after the one before ended: the span runs over the duration by the gaps, which
  // add up to a few minutes over hours of one-minute pieces, but never to the duration itself.
  // Past a minute the other way the duration counts time the block does not cover.
  constexpr const char* SHORT = "duration far under the time from start to end";
  const seconds rough_span = floor<seconds>(a.timestamp_end) - floor<seconds>(a.timestamp_start);
  // Beyond this the verdict is the same and the exact span might not fit in nanoseconds.
  if (rough_span > seconds(2 * (MAX_DAY_BLOCK_SECONDS + SPAN_TOLERANCE_SECONDS))) return SHORT;
  const Nanos span = a.timestamp_end - a.timestamp_start;
  const Nanos duration = seconds(a.duration_seconds);
  const Nanos tolerance = seconds(SPAN_TOLERANCE_SECONDS);
  if (duration > span + tolerance) return "duration over the time from start to end";
  if (span - duration > std::max(tolerance, duration)) return SHORT;
  return std::nullopt;
}

Result<CheckedUpload> check_upload(const std::string& body) {
  auto payload = read_sync_payload(body);
  if (!payload) return std::unexpected(payload.error());
  CheckedUpload out;
  out.app_version = std::move(payload->app_version);
  out.os_version = std::move(payload->os_version);
  out.answer.received = static_cast<std::uint32_t>(payload->activities.size());
  for (ReceivedActivity& received : payload->activities) {
    Activity& a = received.wire.activity;
    const auto why = received.unreadable ? received.unreadable : impossible_figures(a);
    if (why) {
      out.answer.rejected.push_back(RejectedActivity{a.id, *why});
    } else {
      out.accepted.push_back(std::move(a));
    }
  }
  out.answer.accepted = static_cast<std::uint32_t>(out.accepted.size());
  return out;
}

}  // namespace orbanel::server
