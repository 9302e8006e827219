/*
 * Parses version texts into numeric parts and an optional pre-release label, and orders two of
 * them. compare_versions returns -1, 0 or 1, or none when either text fails parse_version.
 */
#include "core/updater/versions.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace orbanel {
namespace {

struct Version {
  std::vector<unsigned long long> numbers;
  std::string pre_release;  // empty: a release
};

// Accepts one leading v or V, drops everything from the first '+', and takes the text after the
// first '-' as the pre-release. Each dot-separated part must be a non-empty run of digits that
// fits unsigned long long, so "1..2", "1.x" and "" are refused.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));
  Version v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    v.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return v;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  if (!x || !y) return std::nullopt;
  // Missing parts count as 0, so "1.2" equals "1.2.0".
  const std::size_t n = std::max(x->numbers.size(), y->numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = i < x->numbers.size() ? x->numbers[i] : 0;
    const auto q = i < y->numbers.size() ? y->numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  // With equal numbers, a release comes after any pre-release, and two pre-releases compare as
  // plain text, so "alpha" comes before "beta".
  if (x->pre_release == y->pre_release) return 0;
  if (x->pre_release.empty()) return 1;
  if (y->pre_release.empty()) return -1;
  return x->pre_release < y->pre_release ? -1 : 1;
}

}  // namespace orbanel
