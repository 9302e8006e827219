/*
 * Serves the page's key-value settings from one JSON file: every get, set or delete takes a single
 * process-wide lock, reads the whole file with load, and set and delete write it back whole with
 * save. A file that exists but does not hold a JSON object is renamed to a free ".bad" name before
 * the fresh file is written, so its content is kept.
 */
#include "shell/tracker/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/base/json_read.h"
#include "core/base/result.h"

namespace orbanel {
namespace {

// Shared by every SettingsStore, so two stores on different files still wait for each other.
std::mutex settings_mutex;  // one read-modify-write at a time

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

struct Loaded {
  Json object = Json::object();
  bool broken = false;  // the file exists but is not a JSON object
};

Result<Loaded> load(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty, unbroken object, so a later save writes it without renaming
    // anything.
    if (errno == ENOENT) return Loaded{};
    return std::unexpected(errno_text("settings: cannot read " + file.string()));
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close, which could change errno.
      auto message = errno_text("settings: cannot read " + file.string());
      ::close(fd);
      return std::unexpected(message);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto parsed = parse_json(text);
  // Unparsable text or a non-object such as "[1]" reads as empty and broken; a set then starts a
  // fresh object.
  if (!parsed || !parsed->is_object()) return Loaded{Json::object(), true};
  return Loaded{std::move(*parsed), false};
}

Result<void> save(const SettingsStore& store, const Loaded& loaded) {
  if (loaded.broken) {
    // Keep what was there for a person to look at; the fresh file replaces it. A later broken
    // file never replaces an earlier kept one: ".bad", then ".bad.1", ".bad.2", ...
    auto bad = store.file;
    bad += ".bad";
    std::error_code ignored;
    // With ".bad" and ".bad.1" present the loop ends on ".bad.2"; the bound at 9999 keeps it
    // finite.
    for (int n = 1; std::filesystem::exists(bad, ignored) && n < 10000; ++n) {
      bad = store.file;
      bad += ".bad." + std::to_string(n);
    }
    std::filesystem::rename(store.file, bad, ignored);
  }
  auto written = write_file_atomically(store.file,
                                       loaded.object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  if (!written) return std::unexpected("settings: " + written.error());
  return {};
}

}  // namespace

SettingsStore settings_store_in(const std::filesystem::path& data_dir) {
  return SettingsStore{data_dir / "tracker-settings.json"};
}

Result<Json> settings_get(const SettingsStore& store, const std::string& key) {
  std::lock_guard lock(settings_mutex);
  auto loaded = load(store.file);
  if (!loaded) return std::unexpected(loaded.error());
  auto it = loaded->object.find(key);
  return it == loaded->object.end() ? Json(nullptr) : *it;
}

Result<void> settings_set(const SettingsStore& store, const std::string& key, const Json& value) {
  std::lock_guard lock(settings_mutex);
  auto loaded = load(store.file);
  if (!loaded) return std::unexpected(loaded.error());
  loaded->object[key] = value;
  return save(store, *loaded);
}

Result<void> settings_delete(const SettingsStore& store, const std::string& key) {
  std::lock_guard lock(settings_mutex);
  auto loaded = load(store.file);
  if (!loaded) return std::unexpected(loaded.error());
  // An absent key in a sound file needs no write; a broken file is still moved aside and
  // rewritten.
  if (!loaded->broken && !loaded->object.contains(key)) return {};
  loaded->object.erase(key);
  return save(store, *loaded);
}

}  // namespace orbanel
