/*
 * Refreshes the agency client list held in the store from the server, and logs failures of the
 * periodic refresh without repeating one kind. update_client_list passes the held version as
 * `since` only when it came from the current base URL, and stores a new list together with its
 * mark. refresh_client_list keeps the kind of the last logged failure in a guarded string, which
 * reset_client_list_log clears.
 */
#include "core/sync/client_list.h"

#include "core/base/guarded.h"
#include "core/base/log.h"
#include "core/sync/sync_config.h"

namespace orbanel {
namespace {

// The kind of the last failure logged; empty after a success.
Guarded<std::string> LAST_FAILURE_KIND;

// The text before the first ": ", or the whole text when there is none; for example, "send:
// timeout" gives "send".
std::string failure_kind(const std::string& error) { return error.substr(0, error.find(": ")); }

}  // namespace

Result<bool> update_client_list(Store& store, std::chrono::milliseconds limit) {
  const auto token = current_token();
  if (!token || token->empty()) return false;
  const auto base_url = current_api_url();
  if (!base_url) return false;

  auto mark = store.agency_list_mark();
  if (!mark) return std::unexpected("store: " + mark.error());
  // A version says something only about the server it came from.
  std::optional<std::int64_t> held;
  if (*mark && (*mark)->source == *base_url) held = (*mark)->version;

  auto list = fetch_client_list(*base_url, *token, held, limit);
  if (!list) return std::unexpected(list.error());
  // Nothing new arrived: either a 304 (an empty optional) or a list whose version equals the one
  // held.
  if (!*list || (*list)->version == held) return false;
  auto changed = store.apply_agency_clients((*list)->clients, AgencyListMark{*base_url, (*list)->version});
  if (!changed) return std::unexpected("store: " + changed.error());
  return *changed;
}

void refresh_client_list(Store& store) {
  auto r = update_client_list(store);
  std::lock_guard lock(LAST_FAILURE_KIND.mutex);
  if (r) {
    LAST_FAILURE_KIND.value.clear();
    return;
  }
  std::string kind = failure_kind(r.error());
  // Repeated failures of the same kind stay silent, even when the detail after ": " differs.
  if (kind == LAST_FAILURE_KIND.value) return;
  LAST_FAILURE_KIND.value = std::move(kind);
  log_line("sync", "client list failed: " + r.error());
}

void reset_client_list_log() {
  std::lock_guard lock(LAST_FAILURE_KIND.mutex);
  LAST_FAILURE_KIND.value.clear();
}

}  // namespace orbanel
