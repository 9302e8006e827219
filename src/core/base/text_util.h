// Text helpers shared by the keyword matchers: Unicode lower-casing of UTF-8 and substring tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orbanel {

// The simple (one code point to one code point) Unicode lower-case mapping of `c`, from ICU's
// character data, so every cased script is covered. Not the full mapping: that one turns
// U+0130 into two code points and a final sigma into another letter than a middle one, and a
// keyword must lower the same wherever it stands in a title. Code points without a lower-case
// form come back unchanged.
[[nodiscard]] char32_t lower_code_point(char32_t c);

// `text` with every code point lower-cased. Bytes that are not valid UTF-8 pass through
// unchanged, so a title with a broken sequence still matches on its readable parts.
[[nodiscard]] std::string to_lower_utf8(std::string_view text);

// True when any of `needles` occurs in `text`.
[[nodiscard]] inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (text.find(n) != std::string_view::npos) return true;
  }
  return false;
}

// `text` as one field of a file whose fields `separator` parts: as it is, or between double quotes
// (each inner quote doubled) when it holds the separator, a quote or a line end.
[[nodiscard]] std::string csv_field(std::string_view text, char separator = ';');

// `s` without the blanks (space, tab, line ends) at either end.
[[nodiscard]] inline std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace orbanel
