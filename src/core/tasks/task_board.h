// The task board's memory: the last lists read from the two Notion databases, the key they
// were read with, and the operations behind the task commands. Nothing here touches disk.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/tasks/notion_client.h"

namespace orbanel {

struct NotionCache {
  std::vector<NotionTask> tasks;  // replaced together with deliverables
  std::vector<NotionDeliverable> deliverables;
  std::optional<std::string> api_key;
  std::optional<MonoInstant> last_refresh;  // absent: never since start or since the key was set
};

struct SharedRefresh;  // a refresh in progress that later callers wait for

struct NotionCacheHandle {
  std::mutex mutex;
  NotionCache cache;
  // Bumped by every key change, so that a refresh started with an older key never stores
  // its lists over those of a newer one.
  std::uint64_t key_generation = 0;
  std::shared_ptr<SharedRefresh> running;
};
extern NotionCacheHandle NOTION_CACHE;

// Back to the state of a fresh process (tests).
void reset_notion_cache();
// How many callers wait for the refresh now running besides the one that started it (tests).
[[nodiscard]] int notion_refresh_joined();

// Lists older than this many whole seconds are read again before use.
inline constexpr std::int64_t NOTION_CACHE_MAX_AGE_SECONDS = 28'800;

[[nodiscard]] bool cache_is_stale();
// Queries both databases at once and stores both lists. A refresh already running with the
// current key is joined instead of starting a second set of queries.
[[nodiscard]] Result<void> refresh_cache();
[[nodiscard]] Result<void> ensure_fresh_cache();

// Whether a key was set since start (it may still be refused by Notion).
[[nodiscard]] bool has_notion_key();

// The operations of the task commands.
[[nodiscard]] Result<std::vector<NotionTask>> get_my_tasks();
[[nodiscard]] Result<std::vector<NotionDeliverable>> get_team_deliverables();
[[nodiscard]] Result<std::vector<NotionTask>> get_tasks_for_date(const std::string& date);
[[nodiscard]] Result<void> set_notion_api_key(const std::string& key);
[[nodiscard]] Result<void> refresh_notion_data();

}  // namespace orbanel
