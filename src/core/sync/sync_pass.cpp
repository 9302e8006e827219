#include "core/sync/sync_pass.h"

#include <system_error>
#include <thread>

#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/store/store.h"
#include "core/sync/client_list.h"

namespace orbanel {
namespace {

Guarded<SyncState> SYNC_STATE;

void note_success(bool uploaded) {
  const Instant now = app_clock().now();
  std::lock_guard lock(SYNC_STATE.mutex);
  if (uploaded) SYNC_STATE.value.last_upload_at = now;
  SYNC_STATE.value.last_error.reset();
  SYNC_STATE.value.last_error_at.reset();
}

template <class T>
Result<T> note_failure(std::string error) {
  const Instant now = app_clock().now();
  std::lock_guard lock(SYNC_STATE.mutex);
  SYNC_STATE.value.last_error = error;
  SYNC_STATE.value.last_error_at = now;
  return std::unexpected(std::move(error));
}

// Passes back to back while each uploads a full batch; the first failure is logged and ends the
// run, and so does a short batch (the backlog is gone). A batch of which nothing could be marked
// would only be sent again, so it ends the run too.
void drain(Store& store, const std::string& os_name, const char* failure, const SyncLimits& limits) {
  for (;;) {
    auto r = run_sync_pass(store, os_name, limits);
    if (!r) {
      log_line("sync", failure + r.error());
      return;
    }
    if (r->uploaded < std::size_t(SYNC_BATCH_SIZE) || r->marked == 0) return;
  }
}

// The member's corrections and confirmations the server has not dealt with yet.
struct UnsentRecord {
  std::vector<DayCorrection> corrections;
  std::vector<MonthConfirmation> confirmations;
};
Result<UnsentRecord> unsent_work_day_record(Store& store) {
  auto corrections = store.get_unsynced_corrections(SYNC_BATCH_SIZE);
  if (!corrections) return std::unexpected(corrections.error());
  auto confirmations = store.get_unsynced_confirmations();
  if (!confirmations) return std::unexpected(confirmations.error());
  return UnsentRecord{std::move(*corrections), std::move(*confirmations)};
}

// What the server says of the record: which of ours it has dealt with, and which months are
// closed (only a server that keeps the record says so; another leaves the list alone).
Result<void> keep_work_day_reply(Store& store, const SyncResponse& reply) {
  if (auto r = store.mark_corrections_synced(reply.corrections_handled); !r) return r;
  if (auto r = store.mark_confirmations_synced(reply.confirmations_handled); !r) return r;
  if (reply.closed_months) return store.set_closed_months(*reply.closed_months);
  return {};
}

}  // namespace

Result<SyncPassReport> run_sync_pass(Store& store, const std::string& os_name, const SyncLimits& limits) {
  const auto token = current_token();
  if (!token || token->empty()) return SyncPassReport{};
  const auto base_url = current_api_url();
  if (!base_url) return note_failure<SyncPassReport>("no api url configured");

  auto batch = store.get_unsynced(SYNC_BATCH_SIZE);
  if (!batch) return note_failure<SyncPassReport>(batch.error());
  auto record = unsent_work_day_record(store);
  if (!record) return note_failure<SyncPassReport>(record.error());
  if (batch->empty() && record->corrections.empty() && record->confirmations.empty()) {
    // A failed heartbeat is dropped as before; an answered one shows the server is back.
    if (send_heartbeat(*base_url, *token, os_name, limits.heartbeat)) note_success(false);
    return SyncPassReport{};
  }

  // A policy that cannot be read sends the least: never more than the agency asked for.
  const UploadPolicy policy = store.upload_policy().value_or(UploadPolicy::nothing);
  SyncPayload payload = make_payload(os_name, *batch, policy);
  payload.corrections = std::move(record->corrections);
  payload.confirmations = std::move(record->confirmations);
  auto reply = upload_batch(*base_url, *token, payload, limits.upload);
  if (!reply) return note_failure<SyncPassReport>(reply.error());
  if (auto r = keep_work_day_reply(store, *reply); !r) return note_failure<SyncPassReport>(r.error());
  // An activity the server refused (figures it holds impossible) would be refused again as it
  // is: it is told once and marked with the rest, so that it never holds the uploads back, and
  // keeps the reason, which Today shows on its row until a correction sends it again.
  std::vector<RejectedActivity> refused;
  for (const RejectedActivity& r : reply->rejected) {
    log_line("sync", "server refused " + excerpt(r.id, 100) + ": " + excerpt(r.reason, 200));
    refused.push_back(RejectedActivity{r.id, excerpt(r.reason, 200)});
  }
  // The counts are not looked at: a valid reply means the server has dealt with the whole batch.
  auto marked = store.mark_synced_unchanged(*batch, refused);
  if (!marked) return note_failure<SyncPassReport>(marked.error());
  note_success(true);
  return SyncPassReport{batch->size(), *marked};
}

SyncState sync_state() {
  std::lock_guard lock(SYNC_STATE.mutex);
  return SYNC_STATE.value;
}

void reset_sync_state() {
  std::lock_guard lock(SYNC_STATE.mutex);
  SYNC_STATE.value = {};
}

void sync_loop(Store& store, const std::string& os_name, std::stop_token stop, const SyncLimits& limits,
               const SyncWakeWork& wake_work) {
  app_clock().sleep_for(SYNC_FIRST_WAIT);
  while (!stop.stop_requested()) {
    if (wake_work) wake_work(store);
    drain(store, os_name, "batch failed: ", limits);
    // Counted from the end of the pass; a failed pass waits just as long, without back-off.
    app_clock().sleep_for(SYNC_INTERVAL);
  }
}

Result<void> start_sync_loop(Store& store, const std::string& os_name) {
  try {
    std::thread([&store, os_name] { sync_loop(store, os_name, std::stop_token{}, {}, refresh_client_list); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void manual_sync_pass(Store& store, const std::string& os_name, const SyncLimits& limits,
                      const SyncWakeWork& wake_work) {
  if (wake_work) wake_work(store);
  drain(store, os_name, "manual sync failed: ", limits);
}

void sync_now(Store& store, const std::string& os_name) {
  try {
    std::thread([&store, os_name] { manual_sync_pass(store, os_name, {}, refresh_client_list); }).detach();
  } catch (const std::system_error&) {
    // The page ignores the outcome of a manual pass; the sync thread's next pass covers it.
  }
}

}  // namespace orbanel
