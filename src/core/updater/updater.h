// The program's self-update: asking the agency server for a newer release, downloading it beside
// the install, checking its signature before anything is unpacked, unpacking it into a new
// directory and swapping directories, with the previous install kept until the new version has
// started once. Every refusal leaves the running install as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace orbanel {

struct UpdaterConfig {
  // "https://host/api/updater/{{target}}/{{arch}}/{{current_version}}"
  std::string endpoint;
  std::string public_key;  // Base64 of the public-key file's text; empty: updates are off
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::uint64_t size_limit = 256ull << 20;  // a download above this is refused
};

// What the server offers, as its release description says.
struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // absolute; a path is taken on the endpoint's server
  std::string signature;  // Base64 of the signature file's text
};

// The endpoint with its three fields filled in.
[[nodiscard]] std::string updater_url(const UpdaterConfig& config);

// The offer in a release description, for the caller's "<target>-<arch>"; none when the
// description's version is not newer than the running one.
[[nodiscard]] Result<std::optional<UpdateOffer>> read_release_description(const UpdaterConfig& config,
                                                                          std::string_view json_text);

// Asks the endpoint; none for "204 No Content" or a version not newer than the running one.
[[nodiscard]] Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config);

// A distribution package marks its install with this file: such a copy is replaced by the
// package manager, never by the updater, and the page says so.
inline constexpr const char* kPackageMarker = "share/orbanel-tracker/packaged";

// Whether the running program, <root>/bin/<program>, is a distribution package's.
[[nodiscard]] bool package_install(const std::filesystem::path& running_program);

// Where the running program is installed: <root>/bin/<program>. The root's parent must be
// writable by the user and the root theirs, else the copy belongs to a package manager.
struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path program;  // the file name inside <root>/bin, as the restart starts it
};
[[nodiscard]] Result<InstallLayout> install_layout(const std::filesystem::path& running_program);

// A release install's own updater settings, {"publicKey": ..., "endpoint": ...}, written into
// the archive by the release build from the agency's values, so that an agency sets its key and
// server once per release rather than in every build or on every start. The values built into
// the program stay the default.
inline constexpr const char* kUpdaterSettingsFile = "share/orbanel-tracker/updater.json";

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
};

// Whether the updater may ask `endpoint`: HTTPS, or plain HTTP to this machine only.
[[nodiscard]] bool updater_endpoint_allowed(std::string_view endpoint);

// The settings in `file`; none when there is no such file; the reason when it cannot be used
// (not JSON, a field missing or not a text, an endpoint `updater_endpoint_allowed` refuses, a
// key that is not a minisign public key).
[[nodiscard]] Result<std::optional<UpdaterSettings>> read_updater_settings(const std::filesystem::path& file);

// The install's settings, or `built_in` when it has none or they cannot be used (with a log
// line saying why).
[[nodiscard]] UpdaterSettings install_updater_settings(const InstallLayout& layout, const UpdaterSettings& built_in);

// The sibling directories of an install: the unpacked new version and the kept previous one.
[[nodiscard]] std::filesystem::path new_install_dir(const InstallLayout& layout);
[[nodiscard]] std::filesystem::path previous_install_dir(const InstallLayout& layout);

// Downloaded bytes so far and the announced total (0 when unknown).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Downloads the offer beside the install, checks it and unpacks it into a new directory, then
// swaps it in place of the running one, which becomes the previous install. The new directory
// gets the running one's mode, and the running one's updater settings when the release brings
// none. The running program goes on from its (renamed) files until it restarts.
[[nodiscard]] Result<void> install_update(const UpdaterConfig& config, const UpdateOffer& offer,
                                          const InstallLayout& layout, const DownloadProgress& progress);

// The steps of install_update, each refusing with the reason.
[[nodiscard]] Result<void> verify_update(const UpdaterConfig& config, const UpdateOffer& offer,
                                         const std::filesystem::path& archive);
[[nodiscard]] Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& into);

// Puts the previous install back in place of a new one that did not start.
[[nodiscard]] Result<void> roll_back_update(const InstallLayout& layout);

// A version that ended before it had started once is remembered beside the install, so that
// the previous version the guard brought back does not install it again at once; a newer
// release is offered as usual.
void remember_failed_version(const InstallLayout& layout, const std::string& version);
[[nodiscard]] std::string failed_version(const InstallLayout& layout);

// The new version has started: the previous install is no longer needed.
void confirm_update(const InstallLayout& layout);

// Watches the process `pid` that runs a freshly installed version. True once the update is
// confirmed (the previous install removed), or when `limit` passes first; false after putting
// the previous install back because the process ended before confirming; the error when the
// previous install could not be put back.
[[nodiscard]] Result<bool> watch_new_version(int pid, const InstallLayout& layout, std::chrono::milliseconds limit);

}  // namespace orbanel
