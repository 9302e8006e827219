// The sync passes: a background thread that uploads the oldest unsynced activities every five
// minutes (a heartbeat when none wait), and one-off manual passes asked for by the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/base/time_util.h"
#include "core/store/store.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_wire.h"

namespace orbanel {

inline constexpr std::int64_t SYNC_BATCH_SIZE = 250;
inline constexpr std::chrono::seconds SYNC_FIRST_WAIT{10};
inline constexpr std::chrono::seconds SYNC_INTERVAL{300};

// Request time limits of one pass; tests shorten them.
struct SyncLimits {
  std::chrono::milliseconds upload = UPLOAD_TIME_LIMIT;
  std::chrono::milliseconds heartbeat = HEARTBEAT_TIME_LIMIT;
};

// One sync pass: without a token nothing happens; with nothing unsynced a heartbeat goes out
// (its outcome dropped); otherwise one batch is uploaded and, after a valid reply, each activity
// the server refused is logged ("[sync] server refused ID: REASON") and the rows that are
// unchanged since they were read, refused ones included, are marked synced, each refused one
// with its reason kept in the store. Every request names the OS `os_name` (the platform's).
struct SyncPassReport {
  std::size_t uploaded = 0;  // activities in the batch sent (0: a heartbeat, or nothing to do)
  std::size_t marked = 0;    // of those, marked synced (the others changed while in flight)
};
[[nodiscard]] Result<SyncPassReport> run_sync_pass(Store& store, const std::string& os_name,
                                                   const SyncLimits& limits = {});

// What the passes have found so far, for the Settings view: when the server last accepted a
// batch, and the last failure (an upload refused or unanswered, or the store), cleared by the
// next batch accepted or heartbeat answered. Memory only, under its own lock.
struct SyncState {
  std::optional<Instant> last_upload_at;
  std::optional<std::string> last_error;
  std::optional<Instant> last_error_at;
  bool operator==(const SyncState&) const = default;
};
[[nodiscard]] SyncState sync_state();
void reset_sync_state();  // tests

// What a wake of the sync thread and a manual pass do before their uploads: the program's
// threads refresh the agency's client list there (refresh_client_list); tests of the uploads
// alone leave it empty.
using SyncWakeWork = std::function<void(Store&)>;

// The body of the sync thread: first pass after 10 s, then a pass 300 s after each pass ends,
// until `stop` is requested (never, in the program). A pass that uploaded and marked a full
// batch is followed at once by the next, until one is short or fails, so a backlog drains in
// one go. Each wake runs `wake_work` first. Waits go through app_clock().
void sync_loop(Store& store, const std::string& os_name, std::stop_token stop, const SyncLimits& limits = {},
               const SyncWakeWork& wake_work = {});
// Starts the sync thread, detached, with the client list refreshed at every wake, and returns at
// once; the error is the thread library's when no thread can be made (fatal to start-up).
// `store` outlives the thread.
[[nodiscard]] Result<void> start_sync_loop(Store& store, const std::string& os_name);

// `wake_work`, then one pass (more while they upload full batches), logging a failure as
// "[sync] manual sync failed: ..." (the manual thread's body).
void manual_sync_pass(Store& store, const std::string& os_name, const SyncLimits& limits = {},
                      const SyncWakeWork& wake_work = {});
// Starts a manual pass, client list refresh included, on a thread of its own and returns at once.
void sync_now(Store& store, const std::string& os_name);

}  // namespace orbanel
