// The program's log: one line per event on standard error, as "[area] text". The lines without
// an area are the few whose wording people already search for, and fatal start-up messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbanel {

// How much of a text from outside (a server's body, a parser's complaint) an error text or a
// log line quotes: enough to recognise the fault, never a whole page.
inline constexpr std::size_t EXCERPT_BYTES = 300;
// The longest line the log writes; the rest of a longer text is cut off.
inline constexpr std::size_t LOG_LINE_BYTES = 1000;

// At most `limit` bytes of `text` as one line of readable UTF-8: no character split, control
// characters (line ends included) as spaces, broken bytes as U+FFFD, and when something was cut
// off a mark saying how long the whole was.
[[nodiscard]] std::string excerpt(std::string_view text, std::size_t limit = EXCERPT_BYTES);

// Writes "[area] text" and a line end to standard error in one write, so lines from different
// threads never mix; with an empty `area` the text stands alone. The text is cut to
// LOG_LINE_BYTES and kept on one line.
void log_line(std::string_view area, std::string_view text);

}  // namespace orbanel
