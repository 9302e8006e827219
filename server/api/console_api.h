// The agency console's views and changes ("/console/api/..."), each the handler of a row of the
// route table (routes.cpp) that only an administrator's session opens (console_session).
#pragma once

#include "api/routes.h"

namespace orbanel::server {

// "?start=": the week (Monday to Sunday) of that date, each member's seconds per day.
[[nodiscard]] HttpResponse get_week(const RouteCall& call);
// "?from=&to=": the clients' time in the period, by member and by category; as an invoice CSV.
[[nodiscard]] HttpResponse get_clients_report(const RouteCall& call);
[[nodiscard]] HttpResponse get_clients_report_csv(const RouteCall& call);

// The members with their devices; a new one and its token, shown once; a revocation.
[[nodiscard]] HttpResponse get_members(const RouteCall& call);
[[nodiscard]] HttpResponse add_member(const RouteCall& call);
[[nodiscard]] HttpResponse revoke_member(const RouteCall& call);

// The agency's client list, and its changes: each raises the list's version.
[[nodiscard]] HttpResponse get_console_clients(const RouteCall& call);
[[nodiscard]] HttpResponse add_client(const RouteCall& call);
[[nodiscard]] HttpResponse edit_client(const RouteCall& call);
[[nodiscard]] HttpResponse archive_client(const RouteCall& call);
[[nodiscard]] HttpResponse unarchive_client(const RouteCall& call);

}  // namespace orbanel::server
