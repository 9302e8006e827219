// UTF-8 text from outside (window titles, file names, environment variables, HTTP bodies):
// checking it, walking it character by character and repairing it, all on one decoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbanel {

// U+FFFD REPLACEMENT CHARACTER, which stands in for bytes that are not UTF-8.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// True when `text` is well-formed UTF-8: every sequence complete, no overlong form, no
// surrogate, nothing past U+10FFFF.
[[nodiscard]] bool valid_utf8(std::string_view text);

// The front of non-empty `text`: a well-formed character (its code point and length in bytes),
// or, when the first byte starts none, no code point and a length of 1.
struct Utf8Front {
  std::optional<char32_t> code_point;
  std::size_t length;
};
[[nodiscard]] Utf8Front decode_utf8_front(std::string_view text);

// `text` with every byte that does not start a well-formed sequence replaced by U+FFFD, one
// mark per byte (a cut-off three-byte sequence gives two), so what follows a broken byte is
// read again as text. Cut to at most `limit` bytes without splitting a character.
[[nodiscard]] std::string lossy_utf8(std::string_view text, std::size_t limit = std::string_view::npos);

// Appends the UTF-8 form of `code_point` to `out`; U+FFFD for a surrogate or a value past
// U+10FFFF, which have none.
void append_utf8(char32_t code_point, std::string& out);

}  // namespace orbanel
