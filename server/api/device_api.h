// The device API: the requests the tracker, its page and its updater send ("/api/...", and
// "/healthz" for the operator's checks). Their rows are in the route table (routes.cpp); a
// device proves its member with the member's token as "Authorization: Bearer ...".
#pragma once

#include "api/routes.h"

namespace orbanel::server {

// The token's member, within the member's budget.
[[nodiscard]] CallerCheck device_caller(ServerContext& server, const HttpRequest& req);

// The token probe: the member the token belongs to.
[[nodiscard]] HttpResponse get_sync(const RouteCall& call);
// A batch of activities (or an empty one, the heartbeat), and the device's versions.
[[nodiscard]] HttpResponse post_sync(const RouteCall& call);
[[nodiscard]] HttpResponse post_assistant(const RouteCall& call);
[[nodiscard]] HttpResponse get_team_summary(const RouteCall& call);
// The agency's client list; 304 when "?since=" names its version already.
[[nodiscard]] HttpResponse get_device_clients(const RouteCall& call);
[[nodiscard]] HttpResponse get_health(const RouteCall& call);
// The newest release for a target, an architecture and the caller's version; 204 when none.
[[nodiscard]] HttpResponse get_update(const RouteCall& call);
// A file of the releases directory, streamed.
[[nodiscard]] HttpResponse get_release_file(const RouteCall& call);

}  // namespace orbanel::server
