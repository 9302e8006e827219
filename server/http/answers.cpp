/*
 * Turns request targets into a decoded path, query values and path segments, and builds the
 * server's JSON answers and refusals. `request_path` and `query_value` share one percent decoder;
 * only the query also reads "+" as a space. `refusal` wraps `json_response` and records its reason
 * for the log, and `store_failed` puts the store's error on the log through `log_quote` while the
 * client gets a fixed 500.
 */
#include "http/answers.h"

#include <cstdio>

#include "core/base/log.h"
#include "core/base/utf8.h"

namespace orbanel::server {
namespace {

// The value of one hex digit, or -1 for any other character, so callers test for a result of at
// least 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded; with `plus_is_space`, as in a query, "+" too.
std::string decoded(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as it is, so "%4g" stays "%4g", while "%2F"
    // becomes "/" (2 * 16 + 15 = 47).
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

HttpResponse json_response(int status, const Json& body) {
  HttpResponse res;
  res.status = status;
  res.content_type = "application/json";
  // Compact output with no ASCII escaping, and invalid UTF-8 in a string is replaced instead of
  // making the dump throw.
  res.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return res;
}

HttpResponse refusal(int status, const std::string& reason) {
  HttpResponse res = json_response(status, Json{{"error", reason}});
  res.log_reason = reason;
  return res;
}

HttpResponse store_failed(const std::string& error) {
  log_line("server", "store failed: " + log_quote(error, 300));
  return refusal(500, "the server could not reach its store");
}

// The path is cut at the first "?" and decoded without the "+" rule, so "/a%20b+c?x=1" gives "/a
// b+c".
std::string request_path(std::string_view target) { return decoded(target.substr(0, target.find('?')), false); }

std::optional<std::string> query_value(std::string_view target, std::string_view key) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // Keys are compared after decoding, and the first pair that matches wins; a pair with no "="
    // answers an empty value.
    if (decoded(pair.substr(0, eq), true) == key) {
      return eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> segments_after(const std::string& path, std::string_view prefix,
                                                       std::size_t count) {
  if (!path.starts_with(prefix)) return std::nullopt;
  std::vector<std::string> out;
  std::string_view rest = std::string_view(path).substr(prefix.size());
  for (;;) {
    const auto slash = rest.find('/');
    out.emplace_back(rest.substr(0, slash));
    // An empty segment, from a trailing or doubled slash or from nothing after the prefix, refuses
    // the whole path. With prefix "/m/" and count 2, "/m/42/days" gives {"42", "days"}, but
    // "/m/42/" gives none.
    if (out.back().empty()) return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

std::string log_quote(std::string_view text, std::size_t limit) {
  // Cut on a character boundary, broken UTF-8 marked, then what could end the line or fake a
  // quote escaped.
  const std::string cut = lossy_utf8(text, limit);
  std::string out;
  for (unsigned char c : cut) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  // The limit is measured in bytes of the original text, before escaping lengthens it.
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace orbanel::server
