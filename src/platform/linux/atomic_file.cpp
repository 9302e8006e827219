/*
 * Replaces a file through a temporary sibling that is renamed over the target, so a reader sees
 * either the old or the new content whole. Fd closes each descriptor on every return path.
 */
#include "platform/linux/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/result.h"

namespace orbanel {
namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, const std::string& text,
                                   const std::function<void()>& before_rename) {
  // The temporary sits in the target's own directory so that the rename stays within one
  // filesystem.
  auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string tmpl = (dir / (path.filename().string() + ".XXXXXX")).string();
  Fd file{::mkostemp(tmpl.data(), O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(errno_text("cannot create a file in " + dir.string()));
  // errno becomes text before the unlink, which could otherwise overwrite it.
  auto fail = [&](const std::string& what) {
    auto message = errno_text(what);
    ::unlink(tmpl.c_str());
    return std::unexpected(message);
  };
  const char* p = text.data();
  size_t left = text.size();
  // write may take fewer bytes than asked or be interrupted, so the loop resumes where it stopped.
  while (left > 0) {
    ssize_t n = ::write(file.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + tmpl);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The replaced file always ends up with mode 0600, whatever the old one had. Its data reaches
  // the disk before the name points to it.
  if (::fchmod(file.fd, 0600) != 0 || ::fsync(file.fd) != 0) return fail("cannot write " + tmpl);
  if (before_rename) before_rename();
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail("cannot replace " + path.string());
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);  // makes the rename itself durable; best effort
  return {};
}

}  // namespace orbanel
