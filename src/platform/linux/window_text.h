// Window titles and names come from other programs and may hold anything: this makes them safe
// to store and to send as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbanel {

// Longest window text kept, in bytes. Titles beyond it are cut on a character boundary.
inline constexpr std::size_t MAX_WINDOW_TEXT_BYTES = 1024;

// `raw` as valid UTF-8: every byte that does not start a well-formed sequence becomes U+FFFD,
// and the result is cut to at most `limit` bytes without splitting a character.
[[nodiscard]] std::string clean_window_text(std::string_view raw, std::size_t limit = MAX_WINDOW_TEXT_BYTES);

}  // namespace orbanel
