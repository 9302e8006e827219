// The agency's client list on this device: asked of the server at every wake of the sync thread
// and with every manual pass, kept in the store, and used by the classifier from the next block.
#pragma once

#include <chrono>

#include "core/base/result.h"
#include "core/store/store.h"
#include "core/sync/sync_wire.h"

namespace orbanel {

// One look at the server's list: nothing happens without a token; a list the store already holds
// (the same server and version, or a 304) costs no write; any other is applied to the store
// (Store::apply_agency_clients). True when the store's client list changed. Errors are those of
// fetch_client_list, and a store error after "store: ".
[[nodiscard]] Result<bool> update_client_list(Store& store, std::chrono::milliseconds limit = CLIENT_LIST_TIME_LIMIT);

// update_client_list for the sync thread: a failure changes nothing and is logged as
// "[sync] client list failed: ..." when it is of another kind than the one before it (the text
// up to its first ": ", as "send" or "http 404 Not Found"), so that a server without the list,
// asked every five minutes, does not fill the log. A success forgets the last kind.
void refresh_client_list(Store& store);
void reset_client_list_log();  // tests

}  // namespace orbanel
