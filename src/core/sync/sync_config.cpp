/*
 * Resolves the sync server's base URL and device token. A value stored by set_sync_config comes
 * first, then the environment variable, read on every call, then, for the URL only, the agency
 * configuration's default. Each setting is read and written under its own mutex.
 */
#include "core/sync/sync_config.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.h"
#include "core/config/agency_config.h"

namespace orbanel {

SyncSetting API_URL;
SyncSetting DEVICE_TOKEN;

namespace {

// Read afresh each time: a variable set after start-up counts from the next pass on.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and one that is not valid UTF-8 both count as absent; a set but empty
  // variable comes back as an empty string.
  if (!v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> resolve(SyncSetting& setting, const char* env_name) {
  std::lock_guard lock(setting.mutex);
  if (setting.value) return setting.value;
  return env_text(env_name);
}

}  // namespace

std::optional<std::string> current_token() { return resolve(DEVICE_TOKEN, DEVICE_TOKEN_ENV); }

std::optional<std::string> current_api_url() {
  if (auto url = resolve(API_URL, API_URL_ENV)) return url;
  const std::string& fallback = agency_config().default_api_url;
  // An empty built-in default means there is no URL at all.
  if (fallback.empty()) return std::nullopt;
  return fallback;
}

void set_sync_config(const std::string& api_url, const std::string& device_token) {
  {
    std::lock_guard lock(API_URL.mutex);
    API_URL.value = api_url;
  }
  std::lock_guard lock(DEVICE_TOKEN.mutex);
  DEVICE_TOKEN.value = device_token;
}

}  // namespace orbanel
