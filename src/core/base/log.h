// The program's log: one line per event on standard error, as "[area] text". The lines without
// an area are the few whose wording people already search for, and fatal start-up messages.
#pragma once

#include <string_view>

namespace orbanel {

// Writes "[area] text" and a line end to standard error in one write, so lines from different
// threads never mix; with an empty `area` the text stands alone.
void log_line(std::string_view area, std::string_view text);

}  // namespace orbanel
