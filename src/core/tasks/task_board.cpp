/*
 * Keeps the process-wide cache of Notion tasks and deliverables and refreshes it on demand.
 * refresh_cache runs both database queries at once through query_both. A caller that arrives while
 * a refresh is running joins it through a shared future instead of starting another.
 * set_notion_api_key and reset_notion_cache bump a key generation counter, which stops a refresh
 * begun under an older key from storing its lists. The getters return empty lists when no key is
 * set, refresh when the cache was never filled or is too old, and copy the lists out under the
 * cache mutex.
 */
#include "core/tasks/task_board.h"

#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

namespace orbanel {

NotionCacheHandle NOTION_CACHE;

// key_generation records the generation the refresh began under; new callers join only a refresh
// of the current generation.
struct SharedRefresh {
  std::uint64_t key_generation = 0;
  std::shared_future<Result<void>> outcome;
  int joined = 0;  // callers waiting for this refresh besides the one running it
};

namespace {

// The two replies of one refresh. Each query runs on a thread of its own that may outlive the
// refresh when the other query failed first, so the replies live as long as either thread.
struct QueryReplies {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Json> tasks;
  std::optional<Json> deliverables;
  std::optional<std::string> error;
};

// `slot` picks which reply this thread fills. The thread holds its own shared_ptr, so it can still
// write after query_both has returned. Only the first error is kept.
void start_query(const std::shared_ptr<QueryReplies>& replies, std::string key, std::string database_id,
                 std::optional<Json> QueryReplies::*slot) {
  std::thread([replies, key = std::move(key), database_id = std::move(database_id), slot] {
    auto reply = fetch_notion_database(key, database_id);
    std::lock_guard lock(replies->mutex);
    if (reply) {
      (*replies).*slot = std::move(*reply);
    } else if (!replies->error) {
      replies->error = std::move(reply.error());
    }
    replies->changed.notify_all();
  }).detach();
}

struct Lists {
  std::vector<NotionTask> tasks;
  std::vector<NotionDeliverable> deliverables;
};

// Both queries at the same time; the first failure decides, without waiting for the other.
Result<Lists> query_both(const std::string& key) {
  // The source is read once, so both queries use the same pair of databases even if
  // set_notion_source runs meanwhile.
  const NotionSource source = notion_source();
  auto replies = std::make_shared<QueryReplies>();
  start_query(replies, key, source.tasks_database_id, &QueryReplies::tasks);
  start_query(replies, key, source.deliverables_database_id, &QueryReplies::deliverables);

  std::unique_lock lock(replies->mutex);
  // If the tasks query fails after 1 s while deliverables would take 30 s, this wakes after 1 s
  // and returns the tasks error.
  replies->changed.wait(lock, [&] { return replies->error || (replies->tasks && replies->deliverables); });
  if (replies->error) return std::unexpected(*replies->error);
  return Lists{tasks_from_reply(*replies->tasks), deliverables_from_reply(*replies->deliverables)};
}

// The caller must hold NOTION_CACHE.mutex. duration_cast truncates, so with a limit of 300, an age
// of 300.9 s counts as 300 and is still fresh.
bool stale_locked(const NotionCache& cache) {
  if (!cache.last_refresh) return true;
  auto age = std::chrono::duration_cast<std::chrono::seconds>(app_clock().monotonic() - *cache.last_refresh);
  return age.count() > NOTION_CACHE_MAX_AGE_SECONDS;
}

}  // namespace

bool has_notion_key() {
  std::lock_guard lock(NOTION_CACHE.mutex);
  return NOTION_CACHE.cache.api_key.has_value();
}

void reset_notion_cache() {
  std::lock_guard lock(NOTION_CACHE.mutex);
  NOTION_CACHE.cache = NotionCache{};
  // With running cleared, new callers start their own refresh. The old runner still sets its own
  // promise, so callers already waiting on it get an answer.
  NOTION_CACHE.running.reset();
  // A refresh still running from before the reset must not store into the fresh cache.
  ++NOTION_CACHE.key_generation;
}

int notion_refresh_joined() {
  std::lock_guard lock(NOTION_CACHE.mutex);
  return NOTION_CACHE.running ? NOTION_CACHE.running->joined : 0;
}

bool cache_is_stale() {
  std::lock_guard lock(NOTION_CACHE.mutex);
  return stale_locked(NOTION_CACHE.cache);
}

Result<void> refresh_cache() {
  std::string key;
  std::uint64_t generation = 0;
  std::promise<Result<void>> promise;
  auto mine = std::make_shared<SharedRefresh>();
  {
    std::unique_lock lock(NOTION_CACHE.mutex);
    if (!NOTION_CACHE.cache.api_key) return std::unexpected(std::string("No Notion API key configured"));
    // A refresh started under an earlier key is not joined. A new one replaces it in
    // NOTION_CACHE.running.
    if (NOTION_CACHE.running && NOTION_CACHE.running->key_generation == NOTION_CACHE.key_generation) {
      auto outcome = NOTION_CACHE.running->outcome;
      ++NOTION_CACHE.running->joined;
      lock.unlock();
      // Waits outside the lock until the runner sets the promise, then returns the same outcome it
      // got.
      return outcome.get();
    }
    key = *NOTION_CACHE.cache.api_key;
    generation = NOTION_CACHE.key_generation;
    mine->key_generation = generation;
    mine->outcome = promise.get_future().share();
    NOTION_CACHE.running = mine;
  }

  // Starts as success, so a refresh whose key changed while it ran reports success but stores
  // nothing.
  Result<void> outcome;
  auto lists = query_both(key);
  {
    std::lock_guard lock(NOTION_CACHE.mutex);
    if (!lists) {
      outcome = std::unexpected(lists.error());
    } else if (NOTION_CACHE.key_generation == generation) {
      NOTION_CACHE.cache.tasks = std::move(lists->tasks);
      NOTION_CACHE.cache.deliverables = std::move(lists->deliverables);
      NOTION_CACHE.cache.last_refresh = app_clock().monotonic();
    }
    // Another refresh may have replaced this one after a key change; only this refresh's own entry
    // is cleared.
    if (NOTION_CACHE.running == mine) NOTION_CACHE.running.reset();
  }
  // Set after the mutex is released; every caller that joined wakes with this outcome.
  promise.set_value(outcome);
  return outcome;
}

Result<void> ensure_fresh_cache() {
  if (!cache_is_stale()) return {};
  return refresh_cache();
}

Result<std::vector<NotionTask>> get_my_tasks() {
  // Having no key is not an error: the caller gets an empty list and no query is made.
  if (!has_notion_key()) return std::vector<NotionTask>{};
  if (auto fresh = ensure_fresh_cache(); !fresh) return std::unexpected(fresh.error());
  std::lock_guard lock(NOTION_CACHE.mutex);
  return NOTION_CACHE.cache.tasks;
}

Result<std::vector<NotionDeliverable>> get_team_deliverables() {
  if (!has_notion_key()) return std::vector<NotionDeliverable>{};
  if (auto fresh = ensure_fresh_cache(); !fresh) return std::unexpected(fresh.error());
  std::lock_guard lock(NOTION_CACHE.mutex);
  return NOTION_CACHE.cache.deliverables;
}

Result<std::vector<NotionTask>> get_tasks_for_date(const std::string& date) {
  if (!has_notion_key()) return std::vector<NotionTask>{};
  if (auto fresh = ensure_fresh_cache(); !fresh) return std::unexpected(fresh.error());
  std::vector<NotionTask> matching;
  std::lock_guard lock(NOTION_CACHE.mutex);
  for (const auto& task : NOTION_CACHE.cache.tasks) {
    // The argument must equal the task's date text exactly, so a start text with a time part does
    // not match a day-only date.
    if (task.date && *task.date == date) matching.push_back(task);
  }
  return matching;
}

Result<void> set_notion_api_key(const std::string& key) {
  {
    std::lock_guard lock(NOTION_CACHE.mutex);
    NOTION_CACHE.cache.api_key = key;
    NOTION_CACHE.cache.last_refresh.reset();
    // Clearing last_refresh makes the cache stale. The bump stops a running refresh from storing
    // its lists or being joined, and the refresh below starts under the new key.
    ++NOTION_CACHE.key_generation;
  }
  return refresh_cache();
}

Result<void> refresh_notion_data() { return refresh_cache(); }

}  // namespace orbanel
