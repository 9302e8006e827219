// Reading JSON that this program did not write: request bodies, the server's, the updater's and
// Notion's answers, files a person may have edited. The reader itself is flat, but copying or
// writing out a value recurses once per level, so a body of 100,000 nested brackets (600 KB,
// well under any size limit) would end the process on its first copy. Such text is refused
// before a value is built from it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

// Deeper than any form this system exchanges (the deepest is about 5 levels), far below what
// the stack allows.
inline constexpr int JSON_DEPTH_LIMIT = 64;

// The JSON value of `text`, or a short reason that quotes none of it: "invalid JSON at byte N",
// "JSON nested deeper than 64 levels", or "a number in the body is out of range" (1e400 reads as
// no double). Never throws.
[[nodiscard]] Result<nlohmann::ordered_json> parse_json(std::string_view text);

// True when no array or object in `text` lies deeper than JSON_DEPTH_LIMIT. Brackets inside
// strings do not count; the text need not be valid JSON.
[[nodiscard]] bool json_depth_within_limit(std::string_view text);

}  // namespace orbanel
