// What an uploaded activity may be. A tracker's blocks are stored as they come; figures that no
// tracker can have recorded (an end before the start, a negative or oversized duration, a
// duration that does not fit its two instants, instants that are no date-time) are refused one
// by one, so that one broken row neither lands in a member's totals nor holds the rest back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/records/activity_limits.h"
#include "core/records/records.h"
#include "core/sync/sync_wire.h"

namespace orbanel::server {

// An upload judged activity by activity: the ones to store, and the answer, which counts them
// and names each refused id with its reason. The error (the body is no batch: not JSON, or a key
// missing or of the wrong JSON type) refuses the body whole.
struct CheckedUpload {
  std::vector<Activity> accepted;
  SyncResponse answer;
  std::string app_version;  // what the device says it runs
  std::string os_version;
};
[[nodiscard]] Result<CheckedUpload> check_upload(const std::string& body);

}  // namespace orbanel::server
