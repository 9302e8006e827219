/*
 * A bracket-depth pre-check in front of nlohmann's parser, and the mapping of its exceptions to
 * short error texts.
 */
#include "core/base/json_read.h"

#include <string>

namespace orbanel {

bool json_depth_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > JSON_DEPTH_LIMIT) return false;
        break;
      case ']':
      // Closing brackets are not matched against opening ones; only a count above the limit fails,
      // so unbalanced text is left to the parser.
      case '}': --depth; break;
      default: break;
    }
  }
  return true;
}

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
  if (!json_depth_within_limit(text)) {
    return std::unexpected("JSON nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels");
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    return std::unexpected("invalid JSON at byte " + std::to_string(e.byte));
  } catch (const nlohmann::ordered_json::exception&) {
    return std::unexpected(std::string("a number in the body is out of range"));
  }
}

}  // namespace orbanel
