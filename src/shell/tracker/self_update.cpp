#include "shell/tracker/self_update.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/log.h"
#include "core/base/result.h"
#include "core/config/agency_config.h"
#include "core/config/app_identity.h"
#include "core/updater/updater.h"
#include "platform/linux/menu_entry.h"

namespace orbanel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kGuardArgument = "--update-guard=";
constexpr const char* kRootArgument = "--install-root=";
constexpr const char* kVersionArgument = "--update-version=";
// How long the guard waits for a new version to finish its start before it stops watching.
constexpr auto kGuardLimit = std::chrono::minutes(3);

struct UpdateState {
  std::mutex mutex;
  UpdaterConfig config;
  bool release_install = false;            // only a release install is replaced by the updater
  bool package_install = false;            // a distribution package's, updated by its package manager
  std::optional<UpdateOffer> offer;        // the last offer the page was given
  std::optional<InstallLayout> installed;  // set once an update is in place
  std::string state = "idle";              // idle, downloading, installed, failed
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};
  bool installing = false;
  std::once_flag off_said;
};

UpdateState& update() {
  static UpdateState s;
  return s;
}

fs::path running_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void self_update_configure(const SelfUpdateOptions& options) {
  const AgencyConfig& agency = agency_config();
  UpdaterSettings settings{agency.updater_endpoint, agency.updater_public_key};
  const fs::path program = running_program();
  auto layout = install_layout(program);
  if (layout) settings = install_updater_settings(*layout, settings);
  auto& u = update();
  std::lock_guard lock(u.mutex);
  u.release_install = layout.has_value();
  u.package_install = package_install(program);
  u.config.endpoint = options.endpoint.empty() ? settings.endpoint : options.endpoint;
  u.config.public_key = options.public_key.empty() ? settings.public_key : options.public_key;
  u.config.current_version = APP_VERSION;
}

void self_update_check(CommandDone done) {
  auto& u = update();
  UpdaterConfig config;
  bool release = false;
  bool packaged = false;
  {
    std::lock_guard lock(u.mutex);
    config = u.config;
    release = u.release_install;
    packaged = u.package_install;
  }
  // A copy the updater would never replace is not offered anything it could not install.
  if (!release) return done(Json{{"updates", packaged ? "package" : "elsewhere"}});
  if (config.public_key.empty() || config.endpoint.empty()) {
    std::call_once(u.off_said, [] { log_line("updater", "no public key is configured: updates are off"); });
    return done(Json{{"updates", "off"}});
  }
  std::thread([config, done = std::move(done)] {
    auto offer = check_for_update(config);
    if (!offer) return done(std::unexpected(offer.error()));
    if (*offer) {
      auto layout = install_layout(running_program());
      if (layout && failed_version(*layout) == (*offer)->version) {
        log_line("updater", "version " + (*offer)->version + " did not start here before; it is not installed again");
        *offer = std::nullopt;
      }
    }
    auto& u = update();
    std::lock_guard lock(u.mutex);
    u.offer = *offer;
    if (!*offer) return done(Json(nullptr));
    const UpdateOffer& o = **offer;
    done(Json{{"version", o.version},
              {"currentVersion", config.current_version},
              {"notes", o.notes},
              {"pubDate", o.pub_date}});
  }).detach();
}

void self_update_install(CommandDone done) {
  auto& u = update();
  UpdaterConfig config;
  UpdateOffer offer;
  {
    std::lock_guard lock(u.mutex);
    if (u.installed) return done(Json(nullptr));  // already in place; the restart starts it
    if (!u.offer) return done(std::unexpected(std::string("update: no update is available")));
    if (u.installing) return done(std::unexpected(std::string("update: an install is already running")));
    config = u.config;
    offer = *u.offer;
    u.installing = true;
    u.state = "downloading";
    u.received = 0;
    u.total = 0;
  }
  std::thread([config, offer, done = std::move(done)] {
    auto& u = update();
    auto finish = [&](Result<void> r, std::optional<InstallLayout> layout) {
      {
        std::lock_guard lock(u.mutex);
        u.installing = false;
        u.state = r ? "installed" : "failed";
        if (r) u.installed = layout;
      }
      if (!r) {
        log_line("updater", r.error());
        return done(std::unexpected(r.error()));
      }
      done(Json(nullptr));
    };
    auto layout = install_layout(running_program());
    if (!layout) return finish(std::unexpected(layout.error()), std::nullopt);
    auto r = install_update(config, offer, *layout, [](std::uint64_t received, std::uint64_t total) {
      update().received = received;
      update().total = total;
    });
    finish(std::move(r), *layout);
  }).detach();
}

Json self_update_progress() {
  auto& u = update();
  std::lock_guard lock(u.mutex);
  return Json{{"state", u.state}, {"received", u.received.load()}, {"total", u.total.load()}};
}

bool self_update_pending() {
  auto& u = update();
  std::lock_guard lock(u.mutex);
  return u.installed.has_value();
}

Result<void> restart_into_update(const std::vector<std::string>& args) {
  std::optional<InstallLayout> layout;
  std::string version;
  {
    auto& u = update();
    std::lock_guard lock(u.mutex);
    layout = u.installed;
    if (u.offer) version = u.offer->version;
  }
  if (!layout) return std::unexpected(std::string("update: nothing is installed"));
  // Everything both processes need is built before the fork: after it, the child may only
  // start a program.
  std::string program = (layout->root / "bin" / layout->program).string();
  std::string guard_program = (previous_install_dir(*layout) / "bin" / layout->program).string();
  std::string guard_pid = std::string(kGuardArgument) + std::to_string(::getpid());
  std::string guard_root = std::string(kRootArgument) + layout->root.string();
  std::string guard_version = std::string(kVersionArgument) + version;
  std::string separator = "--";
  std::vector<std::string> own_args;
  for (const auto& a : args) {
    if (a != kUpdatedArgument) own_args.push_back(a);
  }
  std::vector<std::string> new_args = own_args;
  new_args.emplace_back(kUpdatedArgument);

  std::vector<char*> guard_argv{guard_program.data(), guard_pid.data(), guard_root.data(), guard_version.data(),
                                separator.data()};
  for (auto& a : own_args) guard_argv.push_back(a.data());
  guard_argv.push_back(nullptr);
  std::vector<char*> new_argv{program.data()};
  for (auto& a : new_args) new_argv.push_back(a.data());
  new_argv.push_back(nullptr);

  std::fflush(nullptr);
  // The guard is a grandchild, so that no one has to wait for it.
  const pid_t middle = ::fork();
  if (middle == 0) {
    if (::fork() == 0) {
      ::setsid();
      ::execv(guard_argv[0], guard_argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  if (middle > 0) ::waitpid(middle, nullptr, 0);
  ::execv(new_argv[0], new_argv.data());
  const std::string reason = std::strerror(errno);
  // Still the old program: put its files back where they were; the guard then sees no previous
  // install and stops watching.
  if (auto back = roll_back_update(*layout); !back) log_line("updater", back.error());
  {
    auto& u = update();
    std::lock_guard lock(u.mutex);
    u.installed.reset();
    u.state = "failed";
  }
  return std::unexpected("update: the new version could not be started: " + reason);
}

void confirm_self_update(bool just_updated) {
  auto layout = install_layout(running_program());
  if (!layout) {
    if (just_updated) log_line("updater", layout.error());
    return;
  }
  // At every start, as the install may have moved or a release may bring another entry; the
  // program's path itself stays the same across updates, as the new folder takes the old name.
  if (auto entry = register_menu_entry(layout->root, layout->root / "bin" / layout->program); !entry) {
    log_line("updater", entry.error());
  }
  // Also after an install that was never restarted into (the program quit instead): this
  // version has now started, so the previous one is no longer needed.
  std::error_code ec;
  if (!fs::exists(previous_install_dir(*layout), ec)) return;
  confirm_update(*layout);
  log_line("updater", std::string("now running version ") + APP_VERSION);
}

bool is_update_guard(int argc, char** argv) { return argc > 1 && starts_with(argv[1], kGuardArgument); }

int run_update_guard(int argc, char** argv) {
  if (argc < 5 || !starts_with(argv[2], kRootArgument) || !starts_with(argv[3], kVersionArgument) ||
      std::strcmp(argv[4], "--") != 0) {
    log_line("updater", "the guard needs --update-guard=PID --install-root=DIR --update-version=V -- ARGS");
    return 2;
  }
  const std::string version = argv[3] + std::strlen(kVersionArgument);
  const int pid = std::atoi(argv[1] + std::strlen(kGuardArgument));
  const fs::path root = argv[2] + std::strlen(kRootArgument);
  // The new version's own program name is the one this guard was started as.
  const fs::path self = running_program();
  auto layout = install_layout(root / "bin" / self.filename());
  if (pid <= 0 || !layout) {
    log_line("updater", layout ? "the guard has no process to watch" : layout.error());
    return 2;
  }
  auto watched = watch_new_version(pid, *layout, kGuardLimit);
  if (!watched) {
    log_line("updater", watched.error());
    return 1;
  }
  if (*watched) return 0;
  log_line("updater", "version " + version + " ended before it had started; back to the previous version");
  remember_failed_version(*layout, version);
  std::string program = (layout->root / "bin" / layout->program).string();
  std::vector<char*> previous_argv{program.data()};
  for (int i = 5; i < argc; ++i) previous_argv.push_back(argv[i]);
  previous_argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(previous_argv[0], previous_argv.data());
  log_line("updater", "the previous version could not be started: " + std::string(std::strerror(errno)));
  return 1;
}

}  // namespace orbanel
