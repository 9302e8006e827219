#include "activity_checks.h"

namespace orbanel::server {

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
