// What a block's figures may be. The agency's server refuses an uploaded block whose figures no
// tracker can have recorded, and the tracker refuses an edit that would give a block such
// figures: both read this one definition, so that no correction the member makes is one the
// agency then refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records/records.h"

namespace orbanel {

// How far a block's duration may lie over the time from its start to its end.
inline constexpr std::int64_t SPAN_TOLERANCE_SECONDS = 60;
// The longest block that is idle or corrected by hand. The editor puts both times of a
// correction on one local day (25 hours on the day the clocks go back), and neither kind is cut
// to 4 hours when the tracker opens its store; every other block is (MAX_BLOCK_SECONDS).
inline constexpr std::int64_t MAX_DAY_BLOCK_SECONDS = 25 * 3600;

// The reasons, as the server sends them back to the device and the page words them.
inline constexpr const char* REASON_END_BEFORE_START = "end before start";
inline constexpr const char* REASON_NEGATIVE_DURATION = "negative duration";
inline constexpr const char* REASON_OVER_BLOCK_LIMIT = "longer than 4 hours";
inline constexpr const char* REASON_OVER_DAY_LIMIT = "longer than 25 hours";
inline constexpr const char* REASON_DURATION_OVER_SPAN = "duration over the time from start to end";
inline constexpr const char* REASON_DURATION_UNDER_SPAN = "duration far under the time from start to end";

// Why these figures cannot be those of a tracked block (one of the reasons above), or nothing.
[[nodiscard]] std::optional<std::string> impossible_figures(const Activity& a);

}  // namespace orbanel
