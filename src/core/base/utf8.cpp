#include "core/base/utf8.h"

#include <algorithm>
#include <iterator>
#include <utf8.h>

namespace orbanel {

bool valid_utf8(std::string_view text) { return utf8::is_valid(text.begin(), text.end()); }

Utf8Front decode_utf8_front(std::string_view text) {
  // A sequence is at most four bytes: checking those tells whether the first one is whole.
  const std::string_view head = text.substr(0, 4);
  if (utf8::find_invalid(head.begin(), head.end()) == head.begin()) return {std::nullopt, 1};
  auto it = text.begin();
  const auto code_point = static_cast<char32_t>(utf8::unchecked::next(it));
  return {code_point, static_cast<std::size_t>(it - text.begin())};
}

// utfcpp's own replace_invalid gives one mark per broken sequence and drops the rest of the
// text at a sequence cut off by its end; the mark per byte keeps what titles and file names
// have always shown.
std::string lossy_utf8(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  while (!text.empty()) {
    const Utf8Front front = decode_utf8_front(text);
    const std::string_view piece = front.code_point ? text.substr(0, front.length) : REPLACEMENT_CHARACTER;
    if (piece.size() > limit - out.size()) break;
    out.append(piece);
    text.remove_prefix(front.length);
  }
  return out;
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    out.append(REPLACEMENT_CHARACTER);
    return;
  }
  utf8::unchecked::append(static_cast<utf8::uint32_t>(code_point), std::back_inserter(out));
}

}  // namespace orbanel
