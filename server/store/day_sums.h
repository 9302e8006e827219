// What the store knows about the per-day sums: which sum a block counts toward, and how a
// batch changes the sums once the versions it replaces are taken out again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/records/records.h"
#include "server_store.h"

namespace orbanel::server {

// The key of one sum. In the tables an absent client or category is a flag and an empty text,
// because NULL is no value a primary key can hold.
struct SumKey {
  std::string day;
  std::optional<std::string> client_id;
  std::optional<std::string> category;
  bool is_idle = false;
  bool is_meeting = false;
  auto operator<=>(const SumKey&) const = default;
};

struct SumChange {
  std::int64_t seconds = 0;
  std::int64_t blocks = 0;
};

// The stored fields of an activity that its sum depends on.
struct StoredBlock {
  std::string id;
  std::string day;
  std::optional<std::string> client_id;
  std::optional<std::string> category;
  bool is_idle = false;
  bool is_meeting = false;
  std::int64_t seconds = 0;
};

// The query of the sums of a run of days told apart by `detail` (see ServerStore), in the
// columns' order of a BlockSum: member, client flag and id, category flag and text, idle,
// meeting, seconds, day; `from` and `to` are the parameters ?1 and ?2.
[[nodiscard]] std::string range_sums_sql(const SumDetail& detail);

// The local date a block counts for: the one its start falls on in the process's time zone.
[[nodiscard]] std::string block_day(const Activity& a);

// The batch with a repeated id reduced to its last version, in first-seen order.
[[nodiscard]] std::vector<const Activity*> last_versions(const std::vector<Activity>& batch);

// The block of a non-empty batch that starts last (ties: the greatest id).
[[nodiscard]] const Activity* latest_of(const std::vector<const Activity*>& batch);

// The changes to the sums when `batch` replaces the `stored` versions of some of its ids. A
// block adds its duration as the app's own summaries count it (clamped, so that no value a
// device sends can overflow a sum).
[[nodiscard]] std::map<SumKey, SumChange> sum_changes(const std::vector<const Activity*>& batch,
                                                      const std::vector<StoredBlock>& stored);

}  // namespace orbanel::server
