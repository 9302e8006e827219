// Which addresses may leave the app for the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

// True for "http://", "https://", "mailto:" and "tel:" addresses (scheme case-insensitive) that
// carry no control characters or spaces. Everything else (file:, javascript:, custom schemes,
// the app's own pages) stays shut.
[[nodiscard]] bool link_may_open(std::string_view url);

// Hands an allowed address to the default handler without waiting for it.
[[nodiscard]] Result<void> open_link(const std::string& url);

}  // namespace orbanel
