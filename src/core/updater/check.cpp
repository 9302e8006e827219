/*
 * Asks the update endpoint whether a newer release exists and turns its JSON answer into an offer.
 * The endpoint's placeholders are filled from the config, and a 204 answer means there is no
 * update. A 200 body must name a version newer than the running one, plus a download url and a
 * signature for this target and architecture. A description for the running or an older version
 * yields no offer before the platform entry is even looked at.
 */
#include "core/base/json_read.h"
#include "core/updater/updater.h"

#include "core/net/http.h"
#include "core/records/records.h"
#include "core/updater/versions.h"

namespace orbanel {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that itself holds the
  // placeholder is not replaced again and the loop always ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// "https://host:port" of an absolute address; empty when it has none.
std::string origin_of(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  // Everything before the first slash after "://" is kept; an address with no path comes back
  // whole, port included.
  const auto path = url.find('/', scheme + 3);
  return std::string(url.substr(0, path));
}

bool web_address(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::string text_field(const Json& object, const char* name) {
  const auto it = object.find(name);
  // A missing or non-string field reads as empty, which the later checks reject where a value is
  // required.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string updater_url(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  return url;
}

Result<std::optional<UpdateOffer>> read_release_description(const UpdaterConfig& config, std::string_view json_text) {
  auto parsed = parse_json(json_text);
  if (!parsed) return std::unexpected(std::string("update: the release description is not JSON"));
  const Json& j = *parsed;
  if (!j.is_object()) return std::unexpected(std::string("update: the release description is not an object"));
  UpdateOffer offer;
  offer.version = text_field(j, "version");
  offer.notes = text_field(j, "notes");
  offer.pub_date = text_field(j, "pub_date");
  const auto order = compare_versions(offer.version, config.current_version);
  if (!order) return std::unexpected("update: the offered version \"" + offer.version + "\" is not a version");
  // An order of 0 or less means the offered version is not newer than the running one, so there is
  // no update.
  if (*order <= 0) return std::nullopt;
  const std::string platform = config.target + "-" + config.arch;
  const auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object() || !platforms->contains(platform) ||
      !(*platforms)[platform].is_object()) {
    return std::unexpected("update: the release description has nothing for " + platform);
  }
  const Json& entry = (*platforms)[platform];
  offer.url = text_field(entry, "url");
  offer.signature = text_field(entry, "signature");
  // A url that starts with '/' is resolved against the endpoint's scheme, host and port.
  if (offer.url.starts_with('/')) {
    const std::string origin = origin_of(config.endpoint);
    if (origin.empty()) return std::unexpected(std::string("update: the endpoint is not an address"));
    offer.url = origin + offer.url;
  }
  if (!web_address(offer.url)) return std::unexpected("update: the release's url is not a web address");
  if (offer.signature.empty()) return std::unexpected(std::string("update: the release has no signature"));
  return offer;
}

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config) {
  HttpRequest request;
  request.url = updater_url(config);
  request.headers = {{"Accept", "application/json"}};
  // The 30-second limit covers the whole exchange, while download sets only low_speed_time.
  request.total_timeout = std::chrono::seconds(30);
  auto response = http_request(request);
  if (!response) return std::unexpected("update: send: " + response.error());
  if (response->status == 204) return std::nullopt;
  if (response->status != 200) return std::unexpected("update: the server answered " + status_text(*response));
  return read_release_description(config, response->body);
}

}  // namespace orbanel
