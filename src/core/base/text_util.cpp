/*
 * Unicode lower-casing of UTF-8 text using ICU's simple mapping, and quoting of CSV fields.
 */
#include "core/base/text_util.h"

#include <unicode/uchar.h>

#include "core/base/utf8.h"

namespace orbanel {

char32_t lower_code_point(char32_t c) {
  // ASCII is mapped directly; other code points go to ICU's u_tolower.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string to_lower_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text.front());
    if (b < 0x80) {  // most titles are mostly ASCII: keep that path short
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      text.remove_prefix(1);
      continue;
    }
    const Utf8Front front = decode_utf8_front(text);
    const char32_t lower = front.code_point ? lower_code_point(*front.code_point) : 0;
    // Invalid sequences, and code points whose lower case is themselves, copy their original
    // bytes, so unchanged text keeps its exact encoding.
    if (!front.code_point || lower == *front.code_point) {
      out.append(text.substr(0, front.length));
    } else {
      append_utf8(lower, out);
    }
    text.remove_prefix(front.length);
  }
  return out;
}

std::string csv_field(std::string_view text, char separator) {
  // The trailing '\0' ends the set for find_first_of. Example: a;b becomes "a;b", and say "hi"
  // becomes "say ""hi""".
  const char specials[] = {separator, '"', '\r', '\n', '\0'};
  if (text.find_first_of(specials) == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace orbanel
