// The console's sessions: sign-in with a one-time link, sessions in an HttpOnly cookie, and the
// check every console request passes. Only a live session of a member who is still an
// administrator opens the console (a device token never does); every request that changes
// something also carries the session's anti-forgery token in X-Orbanel-CSRF.
#pragma once

#include <chrono>
#include <string>

#include "api/routes.h"

namespace orbanel::server {

inline constexpr std::chrono::minutes CONSOLE_LINK_LIFETIME{15};
inline constexpr std::chrono::hours CONSOLE_SESSION_LIFETIME{12};
inline constexpr const char* CONSOLE_COOKIE = "orbanel_console";
inline constexpr const char* CSRF_HEADER = "X-Orbanel-CSRF";

// A new one-time sign-in link's secret for the member, stored as its hash; the error when the
// member is unknown, revoked or no administrator.
[[nodiscard]] Result<std::string> new_console_link(ServerStore& store, const std::string& member_name);

// The session's administrator, within the member's budget, and the anti-forgery token checked
// on anything but GET and HEAD.
[[nodiscard]] CallerCheck console_caller(ServerContext& server, const HttpRequest& req);

// {"link"}: a new session for the link's administrator, in a cookie.
[[nodiscard]] HttpResponse sign_in(const RouteCall& call);
// The session's member and anti-forgery token.
[[nodiscard]] HttpResponse get_session(const RouteCall& call);
[[nodiscard]] HttpResponse sign_out(const RouteCall& call);

}  // namespace orbanel::server
