// The agency console's requests ("/console/api/..."): sign-in with a one-time link, sessions in
// an HttpOnly cookie, and the views and changes of an administrator. Only a live session of a
// member who is still an administrator opens them (a device token never does); every request
// that changes something also carries the session's anti-forgery token in X-Orbanel-CSRF.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "http_api.h"
#include "http_transport.h"
#include "store/server_store.h"

namespace orbanel::server {

inline constexpr std::chrono::minutes CONSOLE_LINK_LIFETIME{15};
inline constexpr std::chrono::hours CONSOLE_SESSION_LIFETIME{12};
inline constexpr const char* CONSOLE_COOKIE = "orbanel_console";
inline constexpr const char* CSRF_HEADER = "X-Orbanel-CSRF";

// A new one-time sign-in link's secret for the member, stored as its hash; the error when the
// member is unknown, revoked or no administrator.
[[nodiscard]] Result<std::string> new_console_link(ServerStore& store, const std::string& member_name);

// The budgets a console request spends, as a device's request does: an address's until the
// session is known to be an administrator's, then that member's.
struct ConsoleBudgets {
  RateLimiter& per_member;
  RateLimiter& per_address;
};

class ConsoleApi {
 public:
  // `tls`: whether the server answers on TLS (the cookie is then Secure).
  ConsoleApi(ServerStore& store, ConsoleBudgets budgets, bool tls) : store_(store), budgets_(budgets), tls_(tls) {}

  // The answer to a request whose path starts with "/console/api/".
  [[nodiscard]] Admission admit(const HttpRequest& req, const std::string& path);

 private:
  struct Caller;
  [[nodiscard]] std::optional<Caller> signed_in(const HttpRequest& req, HttpResponse& refused);
  [[nodiscard]] HttpResponse sign_in(const HttpRequest& req, const std::string& body);

  ServerStore& store_;
  ConsoleBudgets budgets_;
  bool tls_;
};

// {"version", "clients": [...]}: the list as devices and the console receive it.
[[nodiscard]] Json client_list_json(const ClientList& list);

}  // namespace orbanel::server
