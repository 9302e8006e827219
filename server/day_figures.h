// The figures the server derives from its members' uploads: a member's day summary (the one the
// app computes from its own store, under the same rules) and the team summary of the Team view.
// Days are those of the process's time zone, which the server sets to the agency's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/assistant/assistant.h"
#include "core/records/records.h"
#include "store/server_store.h"

namespace orbanel::server {

// A day's summary from the sums of its blocks. Client names and colours come from `clients`;
// a client the list does not know has an empty name and the default colour, as in the app.
[[nodiscard]] DailySummary summarize_day(const std::string& date, const std::vector<BlockSum>& sums,
                                         const std::vector<Client>& clients);

// The local assistant's reader over one member's uploaded activities.
[[nodiscard]] DaySummaryReader member_day_reader(ServerStore& store, std::string member_id,
                                                 const std::vector<Client>& clients);

// {"members": [...], "asRole": role} for today: every member who holds a token when the caller
// is an administrator, otherwise the caller alone.
[[nodiscard]] Result<Json> team_summary(ServerStore& store, const Member& caller, const std::vector<Client>& clients,
                                        Instant now);

}  // namespace orbanel::server
