#include "core/sync/sync_config.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/agency_config.h"

namespace orbanel {

SyncSetting API_URL;
SyncSetting DEVICE_TOKEN;

namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Read afresh each time: a variable set after start-up counts from the next pass on.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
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
