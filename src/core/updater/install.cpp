/*
 * Replaces a release install of the running program with a newer one, and undoes the change when
 * the new copy fails to start. install_layout first decides whether the running copy may update
 * itself. install_update then downloads the offered archive beside the install, checks its
 * minisign signature and unpacks it into the sibling ".new" folder, checking every entry's path.
 * It then swaps the folders, so the old install becomes ".previous". The new program confirms by
 * removing ".previous" through confirm_update, and watch_new_version rolls back if the new process
 * ends before that.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "core/net/http.h"
#include "core/updater/minisign.h"
#include "core/updater/updater.h"
#include "core/updater/versions.h"

namespace orbanel {
namespace fs = std::filesystem;
namespace {

// A release install carries this file; a copy without it (a system package, a build tree) is
// never replaced by the updater.
constexpr const char* kReleaseMarker = "share/orbanel-tracker/self-updating";

// Deleters, so each libarchive handle is freed on every early return of unpack_archive.
struct ReadFree {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const noexcept { archive_write_free(a); }
};

// A file beside the install that is removed unless kept.
struct TempFile {
  fs::path path;
  int fd = -1;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // The destructor closes a still-open descriptor and removes the file. download sets fd to -1
  // once it has closed it, so the close is never repeated. install_update never clears path, so
  // the downloaded archive is gone when it returns, whether it succeeded or not.
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// A directory removed with everything in it unless released.
struct TempDir {
  fs::path path;
  // install_update clears path after the swap, so the unpacked folder, by then the install itself,
  // stays.
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Splits on every '/': "a/../b" gives a, .., b, while "//" gives an empty part and a trailing
// slash adds none.
std::vector<std::string_view> parts_of(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// An entry's own path: relative and never climbing.
bool stays_inside(std::string_view path) {
  // Empty and absolute paths fail, and so does any path with a ".." part; "." parts and empty
  // parts pass.
  if (path.empty() || path.front() == '/') return false;
  for (auto part : parts_of(path)) {
    if (part == "..") return false;
  }
  return true;
}

// A link's target: relative and never climbing, so it can only name something below the link's
// own folder, however links chain.
bool link_stays_inside(std::string_view target) { return stays_inside(target); }

std::string file_name_of(std::string_view url) {
  // The query and fragment are cut before the last segment is taken, so ".../archive.tar.gz?x=1"
  // gives "archive.tar.gz".
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

fs::path sibling(const InstallLayout& layout, std::string_view suffix) {
  // The root's own name plus the suffix, in the same parent: a root named "app" with ".new" gives
  // "app.new" beside it, so the later renames stay within one folder.
  return layout.root.parent_path() / (layout.root.filename().string() + std::string(suffix));
}

Result<void> write_all(int fd, std::string_view bytes) {
  // Loops over short writes and retries a write interrupted by a signal; any other error stops
  // with its message.
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> download(const UpdaterConfig& config, const UpdateOffer& offer, TempFile& file,
                      const DownloadProgress& progress) {
  // mkstemp needs the name to end in six X's; it creates and opens a hidden ".<name>-XXXXXX" file
  // with a unique name in the install's parent.
  std::string pattern =
      (file.path.parent_path() / std::string(".").append(file.path.filename().string()).append("-XXXXXX")).string();
  file.fd = ::mkstemp(pattern.data());
  if (file.fd < 0)
    return std::unexpected("update: cannot write beside the install: " + std::string(std::strerror(errno)));
  // From here on, the destructor removes the file that mkstemp made.
  file.path = pattern;
  std::uint64_t received = 0;
  std::int64_t announced = -1;
  long status = 0;
  std::string refusal;
  HttpRequest request;
  request.url = offer.url;
  request.low_speed_time = std::chrono::seconds(30);
  // The callback sees each body piece with the status and the announced length; returning false
  // stops the transfer, and `refusal` then holds the reason.
  request.on_body = [&](long code, std::int64_t total, std::string_view piece) {
    status = code;
    announced = total;
    if (code != 200) return true;  // the error page is dropped; the status says it all
    // A length announced above the limit is refused before anything is written; the running count
    // below catches bodies that announce no length or a wrong one.
    if (total > 0 && static_cast<std::uint64_t>(total) > config.size_limit) {
      refusal = "update: the download is larger than the limit of " + std::to_string(config.size_limit) + " bytes";
      return false;
    }
    received += piece.size();
    if (received > config.size_limit) {
      refusal = "update: the download is larger than the limit of " + std::to_string(config.size_limit) + " bytes";
      return false;
    }
    if (auto w = write_all(file.fd, piece); !w) {
      refusal = "update: cannot write the download: " + w.error();
      return false;
    }
    // The total passed to progress is 0 when the server announced none.
    if (progress) progress(received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
    return true;
  };
  auto response = http_request(request);
  // A refusal from the callback is reported in place of whatever error the stopped transfer gave.
  if (!refusal.empty()) return std::unexpected(refusal);
  if (!response) {
    // A failed transfer that had announced more than it delivered is reported as cut short, with
    // both counts.
    if (announced > 0 && received < static_cast<std::uint64_t>(announced)) {
      return std::unexpected("update: the download ended after " + std::to_string(received) + " of " +
                             std::to_string(announced) + " bytes");
    }
    return std::unexpected("update: download: " + response.error());
  }
  if (response->status != 200) return std::unexpected("update: the download answered " + status_text(*response));
  if (announced > 0 && received != static_cast<std::uint64_t>(announced)) {
    return std::unexpected("update: the download ended after " + std::to_string(received) + " of " +
                           std::to_string(announced) + " bytes");
  }
  // The data is flushed to disk before the file is closed and handed to verification and
  // unpacking.
  if (::fsync(file.fd) != 0 || ::close(file.fd) != 0) {
    file.fd = -1;
    return std::unexpected("update: cannot write the download: " + std::string(std::strerror(errno)));
  }
  file.fd = -1;
  return {};
}

bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No stat file means no such process, which counts as ended.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // "pid (name) S ...": the state follows the last ')', as the name may hold one.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  // "Z" (zombie) and "X" (dead) count as ended; any other state, such as running or sleeping, does
  // not.
  return state == 'Z' || state == 'X';
}

}  // namespace

fs::path new_install_dir(const InstallLayout& layout) { return sibling(layout, ".new"); }
fs::path previous_install_dir(const InstallLayout& layout) { return sibling(layout, ".previous"); }

bool package_install(const fs::path& running_program) {
  const fs::path bin = running_program.parent_path();
  std::error_code ec;
  // A package install has a "bin" folder under a root that holds kPackageMarker.
  return bin.filename() == "bin" && fs::is_regular_file(bin.parent_path() / kPackageMarker, ec);
}

Result<InstallLayout> install_layout(const fs::path& running_program) {
  const fs::path bin = running_program.parent_path();
  const fs::path root = bin.parent_path();
  std::error_code ec;
  // The package check comes first, so a copy that carries both markers is told it belongs to a
  // system package.
  if (package_install(running_program)) {
    return std::unexpected("update: this copy (" + running_program.string() +
                           ") belongs to a system package; updates come from the package manager");
  }
  if (bin.filename() != "bin" || !fs::is_regular_file(root / kReleaseMarker, ec)) {
    return std::unexpected("update: this copy (" + running_program.string() +
                           ") was not installed from a release archive; updates come from the package manager");
  }
  struct stat info {};
  // The root must belong to the effective user and be writable, and so must its parent, where the
  // download, the ".new" folder and the renames go.
  if (::stat(root.c_str(), &info) != 0 || info.st_uid != ::geteuid() || ::access(root.c_str(), W_OK) != 0 ||
      ::access(root.parent_path().c_str(), W_OK) != 0) {
    return std::unexpected("update: " + root.string() + " cannot be written; updates come from the package manager");
  }
  // Only the program's file name is kept; install_update looks for it under bin in the new folder.
  return InstallLayout{root, running_program.filename()};
}

Result<void> verify_update(const UpdaterConfig& config, const UpdateOffer& offer, const fs::path& archive) {
  auto key = parse_minisign_key(config.public_key);
  if (!key) return std::unexpected("update: " + key.error());
  // The offer's signature is Base64 text wrapping the minisign signature file.
  auto signature_text = base64_decode(offer.signature);
  if (!signature_text) return std::unexpected(std::string("update: the signature is not Base64"));
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected("update: " + signature.error());
  auto comment = verify_minisign(archive, *signature, *key);
  if (!comment) return std::unexpected("update: " + comment.error());
  // The trusted comment is covered by the signature, so its file and version fields tie the
  // signature to this archive's name and to the offered version.
  const std::string signed_file = trusted_comment_field(*comment, "file");
  const std::string downloaded = file_name_of(offer.url);
  if (signed_file != downloaded) {
    return std::unexpected("update: the signature is for the file \"" + signed_file + "\", not \"" + downloaded + "\"");
  }
  const std::string signed_version = trusted_comment_field(*comment, "version");
  if (signed_version != offer.version) {
    return std::unexpected("update: the signature is for version \"" + signed_version + "\", not \"" + offer.version +
                           "\"");
  }
  // The description may lie about the version; the signed one must be newer than what runs.
  const auto order = compare_versions(signed_version, config.current_version);
  if (!order || *order <= 0) {
    return std::unexpected("update: the signed version " + signed_version + " is not newer than the running " +
                           config.current_version);
  }
  return {};
}

Result<void> unpack_archive(const fs::path& archive_file, const fs::path& into) {
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!in || !out) return std::unexpected(std::string("update: out of memory"));
  // Only gzip-compressed tar is read.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entries are checked below before they reach the disk; these are the library's own guards
  // on top (no "..", no writing through a link). Owners are never taken from the archive.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_file.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected("update: the archive cannot be read: " + std::string(archive_error_string(in.get())));
  }
  archive_entry* entry = nullptr;
  int rc = ARCHIVE_OK;
  // Each header is checked before it is written; an error leaves the entries already written in
  // `into`, which install_update's TempDir then removes.
  while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    if (!stays_inside(name)) return std::unexpected("update: the archive entry \"" + name + "\" leaves its directory");
    const char* hardlink = archive_entry_hardlink(entry);
    const auto type = archive_entry_filetype(entry);
    if (hardlink) {
      if (!stays_inside(hardlink)) {
        return std::unexpected("update: the archive entry \"" + name + "\" links outside its directory");
      }
      // Hard link targets are archive paths, so they are rewritten under `into`, just as entry
      // names are below.
      archive_entry_set_hardlink(entry, (into / hardlink).c_str());
    } else if (type == AE_IFLNK) {
      // Symbolic link targets are kept as stored; they only need to be relative and free of "..".
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(target)) {
        return std::unexpected("update: the archive entry \"" + name + "\" links outside its directory");
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("update: the archive entry \"" + name + "\" is not a file or folder");
    }
    archive_entry_set_pathname(entry, (into / name).c_str());
    // The 0755 mask drops the setuid, setgid and sticky bits and any group or other write
    // permission.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return std::unexpected("update: cannot unpack \"" + name + "\": " + archive_error_string(out.get()));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int data_rc = ARCHIVE_OK;
    while ((data_rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
        return std::unexpected("update: cannot unpack \"" + name + "\": " + archive_error_string(out.get()));
      }
    }
    // Only ARCHIVE_EOF ends an entry's data cleanly; any other result stops the unpack.
    if (data_rc != ARCHIVE_EOF) {
      return std::unexpected("update: the archive cannot be read: " + std::string(archive_error_string(in.get())));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return std::unexpected("update: cannot unpack \"" + name + "\": " + archive_error_string(out.get()));
    }
  }
  if (rc != ARCHIVE_EOF) {
    return std::unexpected("update: the archive cannot be read: " + std::string(archive_error_string(in.get())));
  }
  // Closing finishes the work libarchive defers to the end, such as the times and modes of
  // folders.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return std::unexpected("update: cannot unpack: " + std::string(archive_error_string(out.get())));
  }
  return {};
}

Result<void> install_update(const UpdaterConfig& config, const UpdateOffer& offer, const InstallLayout& layout,
                            const DownloadProgress& progress) {
  const fs::path fresh = new_install_dir(layout);
  const fs::path previous = previous_install_dir(layout);
  std::error_code ec;
  // Leftovers of an earlier attempt; the running copy has started, so its previous one can go.
  fs::remove_all(fresh, ec);
  fs::remove_all(previous, ec);

  // The archive starts from the root's name plus ".download"; download turns that into a unique
  // hidden name in the same folder.
  TempFile archive;
  archive.path = layout.root.parent_path() / (layout.root.filename().string() + ".download");
  if (auto d = download(config, offer, archive, progress); !d) return d;
  if (auto v = verify_update(config, offer, archive.path); !v) return v;

  TempDir unpacked{fresh};
  // create_directory reports false when the folder already exists, for example when the removal
  // above failed.
  if (!fs::create_directory(fresh, ec))
    return std::unexpected("update: cannot create " + fresh.string() + ": " + ec.message());
  // The folder is made under the program's own umask (owner only); the install keeps the mode
  // it had, so whoever could start the program before still can.
  const auto mode = fs::status(layout.root, ec).permissions();
  if (!ec) fs::permissions(fresh, mode, ec);
  if (ec) return std::unexpected("update: cannot give " + fresh.string() + " the install's mode: " + ec.message());
  if (auto u = unpack_archive(archive.path, fresh); !u) return u;
  const fs::path program = fresh / "bin" / layout.program;
  // The new program must exist and be executable, and the release marker must be present so the
  // new install can update itself again.
  if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) {
    return std::unexpected("update: the archive holds no program bin/" + layout.program.string());
  }
  if (!fs::is_regular_file(fresh / kReleaseMarker, ec)) {
    return std::unexpected(std::string("update: the archive is not a release install (no ") + kReleaseMarker + ")");
  }
  // Settings written into this install by hand would otherwise be lost with it, and with them
  // every later update.
  if (fs::exists(layout.root / kUpdaterSettingsFile, ec) && !fs::exists(fresh / kUpdaterSettingsFile, ec)) {
    fs::copy_file(layout.root / kUpdaterSettingsFile, fresh / kUpdaterSettingsFile, ec);
    if (ec) return std::unexpected("update: cannot keep the updater settings: " + ec.message());
  }
  // The running install moves to ".previous" and the new folder takes its name; if the second
  // rename fails, the old install is moved back and that rename's own error goes unreported.
  fs::rename(layout.root, previous, ec);
  if (ec) return std::unexpected("update: cannot move the running install aside: " + ec.message());
  fs::rename(fresh, layout.root, ec);
  if (ec) {
    std::error_code back;
    fs::rename(previous, layout.root, back);
    return std::unexpected("update: cannot put the new version in place: " + ec.message());
  }
  // Keeps the new install, which now sits at the root, from being removed when `unpacked` goes out
  // of scope.
  unpacked.path.clear();
  return {};
}

Result<void> roll_back_update(const InstallLayout& layout) {
  const fs::path previous = previous_install_dir(layout);
  const fs::path failed = sibling(layout, ".failed");
  std::error_code ec;
  // Without a ".previous" folder there is nothing to go back to, and the current install is left
  // untouched.
  if (!fs::is_directory(previous, ec)) return std::unexpected("update: no previous install in " + previous.string());
  fs::remove_all(failed, ec);
  // The current install is moved aside before the previous one returns, then removed; an old
  // ".failed" folder is cleared first so the rename finds the name free.
  fs::rename(layout.root, failed, ec);
  if (ec) return std::unexpected("update: cannot move the new version aside: " + ec.message());
  fs::rename(previous, layout.root, ec);
  if (ec) return std::unexpected("update: cannot put the previous version back: " + ec.message());
  fs::remove_all(failed, ec);
  return {};
}

void remember_failed_version(const InstallLayout& layout, const std::string& version) {
  // Overwrites any earlier record; a failed write is not reported.
  std::ofstream(sibling(layout, ".failed-version"), std::ios::trunc) << version << '\n';
}

std::string failed_version(const InstallLayout& layout) {
  std::ifstream in(sibling(layout, ".failed-version"));
  std::string version;
  // A missing file yields an empty string.
  std::getline(in, version);
  return version;
}

void confirm_update(const InstallLayout& layout) {
  std::error_code ec;
  // Removing ".previous" is the confirmation watch_new_version waits for; once it is gone, no
  // rollback is possible.
  fs::remove_all(previous_install_dir(layout), ec);
}

Result<bool> watch_new_version(int pid, const InstallLayout& layout, std::chrono::milliseconds limit) {
  const fs::path previous = previous_install_dir(layout);
  // Polls every 100 ms until the limit, so a limit of 10 seconds gives about 100 checks.
  const auto until = std::chrono::steady_clock::now() + limit;
  std::error_code ec;
  while (std::chrono::steady_clock::now() < until) {
    // A missing ".previous" folder means the new program has confirmed.
    if (!fs::exists(previous, ec)) return true;
    if (process_ended(pid)) {
      // It may have confirmed just before it ended.
      if (!fs::exists(previous, ec)) return true;
      // The process ended without confirming, so the old install returns, and false reports the
      // rollback.
      if (auto back = roll_back_update(layout); !back) return std::unexpected(back.error());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Reaching the limit counts as success and leaves ".previous" in place.
  return true;
}

}  // namespace orbanel
