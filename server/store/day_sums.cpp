/*
 * Keeps the per-day sums of activity: the SQL that adds them up over a range of days, the day a
 * block counts for, and the signed changes a batch makes to them. A batch is first cut by
 * `last_versions` to one version per id. `sum_changes` then takes out each stored version the
 * batch replaces and adds the new one, keyed by `SumKey`, and drops keys where the two cancel.
 * `latest_of` picks the block that starts last.
 */
#include "day_sums.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "core/base/time_util.h"

namespace orbanel::server {

std::string range_sums_sql(const SumDetail& detail) {
  std::string sql = "SELECT member_id, ";
  // A detail that is off yields constant columns (false and '' here, '' for the day), so every
  // column keeps its position for any `detail`. The GROUP BY below leaves that detail out, which
  // merges its rows. With only `day` on, the columns are: member, false, '', false, '', is_idle,
  // is_meeting, sum, day.
  sql += detail.client ? "has_client, client_id, " : "false, '', ";
  sql += detail.category ? "has_category, category, " : "false, '', ";
  sql += "is_idle, is_meeting, sum(seconds), ";
  sql += detail.day ? "day" : "''";
  sql += " FROM day_sums WHERE day BETWEEN ?1 AND ?2 GROUP BY member_id, ";
  if (detail.client) sql += "has_client, client_id, ";
  if (detail.category) sql += "has_category, category, ";
  sql += "is_idle, is_meeting";
  if (detail.day) sql += ", day";
  return sql;
}

std::string block_day(const Activity& a) { return local_date_text(a.timestamp_start); }

std::vector<const Activity*> last_versions(const std::vector<Activity>& batch) {
  std::unordered_map<std::string_view, std::size_t> slot;
  std::vector<const Activity*> out;
  for (const Activity& a : batch) {
    // `try_emplace` keeps an id's first slot, and a later copy overwrites that slot's pointer.
    // Order follows first appearance and content follows the last copy: for the batch a, b, a′ the
    // result is a′, b. The map's keys view strings inside `batch`.
    const auto [it, added] = slot.try_emplace(a.id, out.size());
    if (added) {
      out.push_back(&a);
    } else {
      out[it->second] = &a;
    }
  }
  return out;
}

const Activity* latest_of(const std::vector<const Activity*>& batch) {
  // Starts are compared first and ids break ties, by tuple comparison.
  return *std::max_element(batch.begin(), batch.end(), [](const Activity* a, const Activity* b) {
    return std::tie(a->timestamp_start, a->id) < std::tie(b->timestamp_start, b->id);
  });
}

std::map<SumKey, SumChange> sum_changes(const std::vector<const Activity*>& batch,
                                        const std::vector<StoredBlock>& stored) {
  std::map<SumKey, SumChange> changes;
  for (const StoredBlock& old : stored) {
    SumChange& c = changes[SumKey{old.day, old.client_id, old.category, old.is_idle, old.is_meeting}];
    // Replaced versions are subtracted before new ones are added. If a block is unchanged apart
    // from its duration, say stored at 300 s and sent again at 360 s on the same day, its key nets
    // +60 seconds and 0 blocks.
    c.seconds -= counted_seconds(old.seconds);
    c.blocks -= 1;
  }
  for (const Activity* a : batch) {
    SumChange& c = changes[SumKey{block_day(*a), a->client_id, a->category, a->is_idle, a->is_meeting}];
    c.seconds += counted_seconds(a->duration_seconds);
    c.blocks += 1;
  }
  // A key whose seconds and blocks both net to zero, such as a block sent again unchanged, would
  // write nothing, so it is dropped.
  std::erase_if(changes, [](const auto& entry) { return entry.second.seconds == 0 && entry.second.blocks == 0; });
  return changes;
}

}  // namespace orbanel::server
