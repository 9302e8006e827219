#include "core/base/text_util.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orbanel {
namespace {

// One stretch of upper-case letters. `paired`: upper and lower alternate inside the stretch,
// starting with an upper-case letter at `first`, and each lower-case form is the next code
// point. Otherwise every code point of the stretch maps to itself plus `delta`.
struct CaseRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  bool paired;
};

constexpr CaseRange offset(char32_t first, char32_t last, std::int32_t delta) { return {first, last, delta, false}; }
constexpr CaseRange single(char32_t upper, char32_t lower) {
  return {upper, upper, static_cast<std::int32_t>(lower) - static_cast<std::int32_t>(upper), false};
}
constexpr CaseRange pairs(char32_t first, char32_t last) { return {first, last, 1, true}; }

// Sorted by `first`, without overlaps (checked below), so a binary search finds the stretch.
constexpr std::array CASE_RANGES{
    offset(0x00C0, 0x00D6, 32), offset(0x00D8, 0x00DE, 32),
    // Latin Extended-A
    pairs(0x0100, 0x012F), single(0x0130, 0x0069), pairs(0x0132, 0x0137), pairs(0x0139, 0x0148),
    pairs(0x014A, 0x0177), single(0x0178, 0x00FF), pairs(0x0179, 0x017E),
    // Latin Extended-B
    single(0x0181, 0x0253), pairs(0x0182, 0x0185), single(0x0186, 0x0254), pairs(0x0187, 0x0188),
    single(0x0189, 0x0256), single(0x018A, 0x0257), pairs(0x018B, 0x018C), single(0x018E, 0x01DD),
    single(0x018F, 0x0259), single(0x0190, 0x025B), pairs(0x0191, 0x0192), single(0x0193, 0x0260),
    single(0x0194, 0x0263), single(0x0196, 0x0269), single(0x0197, 0x0268), pairs(0x0198, 0x0199),
    single(0x019C, 0x026F), single(0x019D, 0x0272), single(0x019F, 0x0275), pairs(0x01A0, 0x01A5),
    single(0x01A6, 0x0280), pairs(0x01A7, 0x01A8), single(0x01A9, 0x0283), pairs(0x01AC, 0x01AD),
    single(0x01AE, 0x0288), pairs(0x01AF, 0x01B0), single(0x01B1, 0x028A), single(0x01B2, 0x028B),
    pairs(0x01B3, 0x01B6), single(0x01B7, 0x0292), pairs(0x01B8, 0x01B9), pairs(0x01BC, 0x01BD),
    single(0x01C4, 0x01C6), single(0x01C5, 0x01C6), single(0x01C7, 0x01C9), single(0x01C8, 0x01C9),
    single(0x01CA, 0x01CC), pairs(0x01CB, 0x01DC), pairs(0x01DE, 0x01EF), single(0x01F1, 0x01F3),
    pairs(0x01F2, 0x01F5), single(0x01F6, 0x0195), single(0x01F7, 0x01BF), pairs(0x01F8, 0x021F),
    single(0x0220, 0x019E), pairs(0x0222, 0x0233), single(0x023A, 0x2C65), pairs(0x023B, 0x023C),
    single(0x023D, 0x019A), single(0x023E, 0x2C66), pairs(0x0241, 0x0242), single(0x0243, 0x0180),
    single(0x0244, 0x0289), single(0x0245, 0x028C), pairs(0x0246, 0x024F),
    // Greek and Coptic
    pairs(0x0370, 0x0373), pairs(0x0376, 0x0377), single(0x037F, 0x03F3), single(0x0386, 0x03AC),
    offset(0x0388, 0x038A, 37), single(0x038C, 0x03CC), offset(0x038E, 0x038F, 63), offset(0x0391, 0x03A1, 32),
    offset(0x03A3, 0x03AB, 32), single(0x03CF, 0x03D7), pairs(0x03D8, 0x03EF), single(0x03F4, 0x03B8),
    pairs(0x03F7, 0x03F8), single(0x03F9, 0x03F2), pairs(0x03FA, 0x03FB), offset(0x03FD, 0x03FF, -130),
    // Cyrillic
    offset(0x0400, 0x040F, 80), offset(0x0410, 0x042F, 32), pairs(0x0460, 0x0481), pairs(0x048A, 0x04BF),
    single(0x04C0, 0x04CF), pairs(0x04C1, 0x04CE), pairs(0x04D0, 0x052F),
    // Armenian, Georgian
    offset(0x0531, 0x0556, 48), offset(0x10A0, 0x10C5, 0x2D00 - 0x10A0), single(0x10C7, 0x2D27),
    single(0x10CD, 0x2D2D), offset(0x1C90, 0x1CBA, 0x10D0 - 0x1C90), offset(0x1CBD, 0x1CBF, 0x10FD - 0x1CBD),
    // Latin Extended Additional
    pairs(0x1E00, 0x1E95), single(0x1E9E, 0x00DF), pairs(0x1EA0, 0x1EFF),
    // Greek Extended
    offset(0x1F08, 0x1F0F, -8), offset(0x1F18, 0x1F1D, -8), offset(0x1F28, 0x1F2F, -8), offset(0x1F38, 0x1F3F, -8),
    offset(0x1F48, 0x1F4D, -8), single(0x1F59, 0x1F51), single(0x1F5B, 0x1F53), single(0x1F5D, 0x1F55),
    single(0x1F5F, 0x1F57), offset(0x1F68, 0x1F6F, -8), offset(0x1F88, 0x1F8F, -8), offset(0x1F98, 0x1F9F, -8),
    offset(0x1FA8, 0x1FAF, -8), offset(0x1FB8, 0x1FB9, -8), offset(0x1FBA, 0x1FBB, -74), single(0x1FBC, 0x1FB3),
    offset(0x1FC8, 0x1FCB, -86), single(0x1FCC, 0x1FC3), offset(0x1FD8, 0x1FD9, -8), offset(0x1FDA, 0x1FDB, -100),
    offset(0x1FE8, 0x1FE9, -8), offset(0x1FEA, 0x1FEB, -112), single(0x1FEC, 0x1FE5), offset(0x1FF8, 0x1FF9, -128),
    offset(0x1FFA, 0x1FFB, -126), single(0x1FFC, 0x1FF3),
    // Letter-like symbols, Roman numerals, circled letters
    single(0x2126, 0x03C9), single(0x212A, 0x006B), single(0x212B, 0x00E5), single(0x2132, 0x214E),
    offset(0x2160, 0x216F, 16), pairs(0x2183, 0x2184), offset(0x24B6, 0x24CF, 26),
    // Glagolitic, Latin Extended-C, Coptic
    offset(0x2C00, 0x2C2F, 48), pairs(0x2C60, 0x2C61), single(0x2C62, 0x026B), single(0x2C63, 0x1D7D),
    single(0x2C64, 0x027D), pairs(0x2C67, 0x2C6C), single(0x2C6D, 0x0251), single(0x2C6E, 0x0271),
    single(0x2C6F, 0x0250), single(0x2C70, 0x0252), pairs(0x2C72, 0x2C73), pairs(0x2C75, 0x2C76),
    offset(0x2C7E, 0x2C7F, -10815), pairs(0x2C80, 0x2CE3), pairs(0x2CEB, 0x2CEE), pairs(0x2CF2, 0x2CF3),
    // Cyrillic Extended-B, Latin Extended-D
    pairs(0xA640, 0xA66D), pairs(0xA680, 0xA69B), pairs(0xA722, 0xA72F), pairs(0xA732, 0xA76F),
    pairs(0xA779, 0xA77C), single(0xA77D, 0x1D79), pairs(0xA77E, 0xA787), pairs(0xA78B, 0xA78C),
    single(0xA78D, 0x0265), pairs(0xA790, 0xA793), pairs(0xA796, 0xA7A9),
    // Full-width Latin, Deseret
    offset(0xFF21, 0xFF3A, 32), offset(0x10400, 0x10427, 40),
};

constexpr bool ranges_sorted() {
  for (std::size_t i = 0; i < CASE_RANGES.size(); ++i) {
    if (CASE_RANGES[i].first > CASE_RANGES[i].last) return false;
    if (i > 0 && CASE_RANGES[i - 1].last >= CASE_RANGES[i].first) return false;
  }
  return true;
}
static_assert(ranges_sorted(), "case ranges must be sorted and disjoint for the binary search");

// Length of the valid UTF-8 sequence at the front of `s` and its code point; 0 when invalid
// (stray continuation byte, truncated or overlong sequence, surrogate, beyond U+10FFFF).
std::size_t decode(std::string_view s, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t cp;
  char32_t min;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  auto it = std::upper_bound(CASE_RANGES.begin(), CASE_RANGES.end(), c,
                             [](char32_t v, const CaseRange& r) { return v < r.first; });
  if (it == CASE_RANGES.begin()) return c;
  const CaseRange& r = *(it - 1);
  if (c > r.last) return c;
  if (r.paired) return ((c - r.first) % 2 == 0) ? c + 1 : c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

std::string to_lower_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {  // most titles are mostly ASCII: keep that path short
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decode(text.substr(i), cp);
    if (len == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const char32_t lower = lower_code_point(cp);
    if (lower == cp) {
      out.append(text.substr(i, len));
    } else {
      encode(lower, out);
    }
    i += len;
  }
  return out;
}

}  // namespace orbanel
