#include "core/sync/sync_pass.h"

#include <system_error>
#include <thread>

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/store/store.h"

namespace orbanel {

Result<void> run_sync_pass(Store& store, const SyncLimits& limits) {
  const auto token = current_token();
  if (!token || token->empty()) return {};
  const auto base_url = current_api_url();
  if (!base_url) return std::unexpected(std::string("no api url configured"));

  auto batch = store.get_unsynced(SYNC_BATCH_SIZE);
  if (!batch) return std::unexpected(batch.error());
  if (batch->empty()) {
    (void)send_heartbeat(*base_url, *token, limits.heartbeat);
    return {};
  }

  auto reply = upload_batch(*base_url, *token, make_payload(*batch), limits.upload);
  if (!reply) return std::unexpected(reply.error());
  // The server's counts are not looked at: a valid reply means it stored the whole batch.
  auto marked = store.mark_synced_unchanged(*batch);
  if (!marked) return std::unexpected(marked.error());
  return {};
}

void sync_loop(Store& store, std::stop_token stop, const SyncLimits& limits) {
  app_clock().sleep_for(SYNC_FIRST_WAIT);
  while (!stop.stop_requested()) {
    if (auto r = run_sync_pass(store, limits); !r) log_line("sync", "batch failed: " + r.error());
    // Counted from the end of the pass; a failed pass waits just as long, without back-off.
    app_clock().sleep_for(SYNC_INTERVAL);
  }
}

Result<void> start_sync_loop(Store& store) {
  try {
    std::thread([&store] { sync_loop(store, std::stop_token{}); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void manual_sync_pass(Store& store, const SyncLimits& limits) {
  if (auto r = run_sync_pass(store, limits); !r) log_line("sync", "manual sync failed: " + r.error());
}

void sync_now(Store& store) {
  try {
    std::thread([&store] { manual_sync_pass(store); }).detach();
  } catch (const std::system_error&) {
    // The page ignores the outcome of a manual pass; the sync thread's next pass covers it.
  }
}

}  // namespace orbanel
