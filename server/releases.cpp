/*
 * Picks the newest release description in one directory and completes it for download.
 * newest_release parses every `.json` file through read_json and keeps the highest version above
 * the caller's that lists the caller's platform. complete_platforms then rewrites bare archive
 * names, as judged by plain_file_name, and fills in missing signatures. Nothing is cached: every
 * call reads the directory again.
 */
#include "releases.h"

#include "core/base/json_read.h"
#include "core/updater/minisign.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace orbanel::server {
namespace {

// Errors name only the file, never its full path.
Result<Json> read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.filename().string());
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed) return std::unexpected(file.filename().string() + " is not JSON");
  return parsed;
}

// The agency writes the archive's bare file name and may leave the signature to its ".minisig"
// file beside it; the caller gets the address on this server and the signature in Base64.
void complete_platforms(Json& description, const std::filesystem::path& dir) {
  auto platforms = description.find("platforms");
  if (platforms == description.end() || !platforms->is_object()) return;
  for (auto& [platform, entry] : platforms->items()) {
    if (!entry.is_object()) continue;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) continue;
    const std::string name = url->get<std::string>();
    // A name with ':' or '/' fails here, so a full address is left as it is.
    if (!plain_file_name(name)) continue;  // already an address
    entry["url"] = "/api/releases/" + name;
    const auto signature = entry.find("signature");
    // A non-empty signature in the description wins over any ".minisig" file.
    if (signature != entry.end() && signature->is_string() && !signature->get<std::string>().empty()) continue;
    std::ifstream in(dir / (name + ".minisig"), std::ios::binary);
    // No ".minisig" file: the entry keeps whatever signature it had, possibly none or an empty
    // one.
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    entry["signature"] = base64_encode(text.str());
  }
}

}  // namespace

Result<std::optional<Json>> newest_release(const std::filesystem::path& dir, std::string_view target,
                                           std::string_view arch, std::string_view current) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected("cannot list the releases directory: " + ec.message());
  const std::string platform = std::string(target) + "-" + std::string(arch);
  std::optional<Json> best;
  // Starting from `current` means only strictly newer versions are taken; among equal versions the
  // first one the directory listing yields stays.
  std::string best_version(current);
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".json") continue;
    auto j = read_json(entry.path());
    if (!j || !j->is_object()) continue;  // a file being written, or not a description
    const auto version = j->find("version");
    if (version == j->end() || !version->is_string()) continue;
    const auto platforms = j->find("platforms");
    // A description without a "platforms" object is offered to every platform, e.g.
    // "linux-x86_64".
    if (platforms != j->end() && platforms->is_object() && !platforms->contains(platform)) continue;
    // A version that compare_versions cannot order yields no value and the file is skipped.
    const auto order = compare_versions(version->get<std::string>(), best_version);
    if (order && *order > 0) {
      best_version = version->get<std::string>();
      best = std::move(*j);
    }
  }
  // Every platform entry of the winner is completed, not only the caller's.
  if (best) complete_platforms(*best, dir);
  return best;
}

bool plain_file_name(std::string_view name) {
  // A leading '.' rules out ".." and hidden files, and no separator can pass the loop below, so
  // e.g. "orbanel-1.2.0+win.zip" is accepted and "a/b.zip" is not.
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace orbanel::server
