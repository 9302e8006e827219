#include "releases.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace orbanel::server {
namespace {

struct Version {
  std::vector<unsigned long long> numbers;
  std::string pre_release;  // empty: a release
};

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

Result<Json> read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.filename().string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const Json::parse_error&) {
    return std::unexpected(file.filename().string() + " is not JSON");
  }
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  if (!x || !y) return std::nullopt;
  const std::size_t n = std::max(x->numbers.size(), y->numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto p = i < x->numbers.size() ? x->numbers[i] : 0;
    const auto q = i < y->numbers.size() ? y->numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x->pre_release == y->pre_release) return 0;
  if (x->pre_release.empty()) return 1;
  if (y->pre_release.empty()) return -1;
  return x->pre_release < y->pre_release ? -1 : 1;
}

Result<std::optional<Json>> newest_release(const std::filesystem::path& dir, std::string_view target,
                                           std::string_view arch, std::string_view current) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected("cannot list the releases directory: " + ec.message());
  const std::string platform = std::string(target) + "-" + std::string(arch);
  std::optional<Json> best;
  std::string best_version(current);
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".json") continue;
    auto j = read_json(entry.path());
    if (!j || !j->is_object()) continue;  // a file being written, or not a description
    const auto version = j->find("version");
    if (version == j->end() || !version->is_string()) continue;
    const auto platforms = j->find("platforms");
    if (platforms != j->end() && platforms->is_object() && !platforms->contains(platform)) continue;
    const auto order = compare_versions(version->get<std::string>(), best_version);
    if (order && *order > 0) {
      best_version = version->get<std::string>();
      best = std::move(*j);
    }
  }
  return best;
}

bool plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace orbanel::server
