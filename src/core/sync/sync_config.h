// Where the sync module takes the server's base URL and the device token from: what the page
// set, else the environment, else (for the URL) the agency's built-in address. Memory only.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace orbanel {

// One configuration value with its own lock.
struct SyncSetting {
  std::mutex mutex;
  std::optional<std::string> value;
};
extern SyncSetting API_URL;
extern SyncSetting DEVICE_TOKEN;

inline constexpr const char* DEVICE_TOKEN_ENV = "ORBANEL_TRACKER_DEVICE_TOKEN";
inline constexpr const char* API_URL_ENV = "ORBANEL_TRACKER_API_URL";

// The token that was set (also when empty), else the environment's (also when empty), else none.
[[nodiscard]] std::optional<std::string> current_token();
// The base URL that was set, else the environment's, else the built-in default: never absent
// while that default exists.
[[nodiscard]] std::optional<std::string> current_api_url();

// Sets the base URL, then the token; a reader in between may see the new URL with the old token.
void set_sync_config(const std::string& api_url, const std::string& device_token);

}  // namespace orbanel
