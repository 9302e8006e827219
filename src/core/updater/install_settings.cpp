/*
 * Reads an install's own updater settings file and decides whether its endpoint may be used.
 * read_updater_settings checks that the file exists and is small, parses it as JSON and requires
 * both fields to be texts. It then tests the endpoint with updater_endpoint_allowed, which relies
 * on host_of and loopback_host, and the key with parse_minisign_key, before returning the pair.
 * install_updater_settings wraps it so that a missing or unusable file falls back to the built-in
 * values.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/base/json_read.h"
#include "core/base/log.h"
#include "core/records/records.h"
#include "core/updater/minisign.h"
#include "core/updater/updater.h"

namespace orbanel {
namespace fs = std::filesystem;
namespace {

// The settings file is a few hundred bytes; anything much larger is not one.
constexpr std::uintmax_t kSettingsFileLimit = 64 * 1024;

// Each byte goes through unsigned char because tolower is undefined for negative values other than
// EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of an absolute address, without user, port or the brackets of an IPv6 literal.
std::string host_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' is taken, so any '@' inside a user part goes with it; the authority has already
  // been cut at the first '/', '?' or '#'.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // A bracket that is never closed gives an empty host.
    return close == std::string_view::npos ? std::string() : lower(authority.substr(1, close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

// "localhost", or an address literal of the loopback network (a name merely starting with
// "127." is anybody's).
bool loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  // inet_pton accepts only a full four-part dotted address here, and its first octet must be 127,
  // so a name such as "127.example.com" fails both checks.
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

bool updater_endpoint_allowed(std::string_view endpoint) {
  const std::string scheme = lower(endpoint.substr(0, endpoint.find("://")));
  const std::string host = host_of(endpoint);
  if (host.empty()) return false;
  // Plain HTTP only where nothing crosses a network: a staging server on this machine.
  return scheme == "https" || (scheme == "http" && loopback_host(host));
}

Result<std::optional<UpdaterSettings>> read_updater_settings(const fs::path& file) {
  std::error_code ec;
  // A missing file is not an error: it yields none so the built-in values apply, and only a
  // failure to look is reported.
  if (!fs::exists(file, ec)) {
    if (ec) return std::unexpected(file.string() + ": cannot be read: " + ec.message());
    return std::nullopt;
  }
  const auto size = fs::file_size(file, ec);
  // A size that cannot be read, or anything over 64 KiB, is refused before any reading.
  if (ec || size > kSettingsFileLimit) return std::unexpected(file.string() + ": not a settings file");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return std::unexpected(file.string() + ": cannot be read");
  auto parsed = parse_json(text.str());
  if (!parsed) return std::unexpected(file.string() + ": not JSON: " + parsed.error());
  const Json& j = *parsed;
  if (!j.is_object()) return std::unexpected(file.string() + ": not a JSON object");
  const auto key = j.find("publicKey");
  const auto endpoint = j.find("endpoint");
  if (key == j.end() || !key->is_string() || endpoint == j.end() || !endpoint->is_string()) {
    return std::unexpected(file.string() + ": \"publicKey\" and \"endpoint\" must both be texts");
  }
  // Both fields come from the file, so a file cannot override just one of them.
  UpdaterSettings settings{endpoint->get<std::string>(), key->get<std::string>()};
  if (!updater_endpoint_allowed(settings.endpoint)) {
    return std::unexpected(file.string() + ": the endpoint \"" + excerpt(settings.endpoint) +
                           "\" is neither HTTPS nor on this machine");
  }
  // The key is parsed only to check it; the settings keep the Base64 text as written.
  if (auto parsed = parse_minisign_key(settings.public_key); !parsed) {
    return std::unexpected(file.string() + ": \"publicKey\": " + parsed.error());
  }
  return settings;
}

UpdaterSettings install_updater_settings(const InstallLayout& layout, const UpdaterSettings& built_in) {
  auto read = read_updater_settings(layout.root / kUpdaterSettingsFile);
  // An unusable file is logged and replaced as a whole by built_in, while a missing one falls to
  // value_or without a log line.
  if (!read) {
    log_line("updater", read.error() + "; using the built-in key and endpoint");
    return built_in;
  }
  return read->value_or(built_in);
}

}  // namespace orbanel
