/*
 * Starts a private PostgreSQL cluster: start() picks the newest installed server programs, makes a
 * temporary directory and runs initdb then pg_ctl through run(), which appends each program's
 * output to commands.log. As root, the directory goes to an unprivileged user and each command is
 * prefixed with runuser. The server listens only on a Unix socket in that directory;
 * shared_postgres() keeps one per program, and the destructor stops it and deletes the directory.
 */
#include "support/scratch_postgres.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/result.h"
#include "support/files.h"

extern char** environ;

namespace orbanel::test {
namespace {

namespace fs = std::filesystem;

// Runs a program (no shell) with its output appended to `log`; its exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& log) {
  // args[0] is run as a path, not looked up in PATH, so argv must be non-empty and start with the
  // program's full path.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Fd 1 is opened on the log before 2 is copied from it, so both streams append to the same file;
  // stdin is /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A child killed by a signal also gives -1.
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string tail_of(const fs::path& log) {
  std::string s = read_file(log);
  // Keeps the last 600 bytes for messages, e.g. a 1000-byte log gives "..." and bytes 400 to 999.
  if (s.size() > 600) s = "..." + s.substr(s.size() - 600);
  return s;
}

// The newest installed server's programs (Debian keeps them per major version).
std::optional<fs::path> postgres_bin() {
  std::error_code ec;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) return std::nullopt;
  // Sorts by the version number in the directory name, so 16 comes after 9 (as text it would not).
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
  });
  return found.back();
}

int free_port() {
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back; 5432 is the
  // fallback when that fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 5432;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

Result<std::unique_ptr<ScratchPostgres>> ScratchPostgres::start(bool durable) {
  const auto bin = postgres_bin();
  if (!bin) return std::unexpected(std::string("no PostgreSQL server programs under /usr/lib/postgresql"));
  // From here an early return destroys pg, whose destructor stops the server only once port_ is
  // set and deletes the directory.
  std::unique_ptr<ScratchPostgres> pg(new ScratchPostgres());
  pg->bin_ = *bin;
  std::string pattern = (fs::temp_directory_path() / "orbanel-pg-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string("cannot make a temporary directory"));
  pg->root_ = pattern;
  const fs::path log = pg->root_ / "commands.log";

  std::vector<std::string> as_user;
  if (::geteuid() == 0) {
    // PostgreSQL will not run as root: the package's own user runs it, or nobody.
    const passwd* user = ::getpwnam("postgres");
    if (!user) user = ::getpwnam("nobody");
    if (!user) return std::unexpected(std::string("running as root and no unprivileged user to run PostgreSQL"));
    // Handed over before initdb so the unprivileged user can create data and server.log in it.
    if (::chown(pg->root_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      return std::unexpected(std::string("cannot hand the temporary directory to ") + user->pw_name);
    }
    pg->run_as_ = user->pw_name;
    const char* runuser = fs::exists("/usr/sbin/runuser") ? "/usr/sbin/runuser" : "/sbin/runuser";
    as_user = {runuser, "-u", pg->run_as_, "--"};
  }
  auto command = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), as_user.begin(), as_user.end());
    return run(argv, log);
  };

  const fs::path data = pg->root_ / "data";
  // Trust authentication for user orbanel lets conninfo() connect without a password.
  if (command({(pg->bin_ / "initdb").string(), "-D", data.string(), "-U", "orbanel", "-A", "trust", "-E", "UTF8",
               "--no-sync", "--no-instructions"}) != 0) {
    return std::unexpected("initdb failed: " + tail_of(log));
  }
  // PostgreSQL names its socket file after the port, so one is needed even with TCP turned off by
  // the empty listen_addresses.
  pg->port_ = free_port();
  std::string options = "-k " + pg->root_.string() + " -p " + std::to_string(pg->port_) +
                        " -c listen_addresses='' -c synchronous_commit=off";
  if (!durable) options += " -c fsync=off -c full_page_writes=off";
  // -w -t 60: pg_ctl waits up to 60 seconds for the server to accept connections, so exit 0 means
  // ready.
  if (command({(pg->bin_ / "pg_ctl").string(), "start", "-w", "-t", "60", "-D", data.string(), "-l",
               (pg->root_ / "server.log").string(), "-o", options}) != 0) {
    return std::unexpected("the PostgreSQL server did not start: " + tail_of(log) + tail_of(pg->root_ / "server.log"));
  }
  return pg;
}

ScratchPostgres::~ScratchPostgres() {
  if (port_ != 0) {
    std::vector<std::string> argv = {(bin_ / "pg_ctl").string(), "stop", "-w", "-m", "immediate", "-D",
                                     (root_ / "data").string()};
    if (!run_as_.empty()) {
      argv.insert(argv.begin(),
                  {fs::exists("/usr/sbin/runuser") ? "/usr/sbin/runuser" : "/sbin/runuser", "-u", run_as_, "--"});
    }
    (void)run(argv, root_ / "commands.log");
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string ScratchPostgres::conninfo(const std::string& database) const {
  // A host that is a directory makes libpq use the Unix socket there.
  return "host=" + root_.string() + " port=" + std::to_string(port_) + " user=orbanel dbname=" + database;
}

Result<std::string> ScratchPostgres::new_database() {
  const std::string name = "scratch_" + std::to_string(++databases_);
  PGconn* conn = PQconnectdb(conninfo("postgres").c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    // The name is made here from a counter; nothing outside reaches this text.
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  if (!error.empty()) return std::unexpected(error);
  return conninfo(name);
}

Result<ScratchPostgres*> shared_postgres() {
  // Function-local statics under one mutex: concurrent first calls start a single server.
  static std::mutex mutex;
  static std::unique_ptr<ScratchPostgres> server;
  static std::string failure;
  static bool tried = false;
  std::lock_guard lock(mutex);
  // Only the first call tries; a failure is kept and returned to every later caller.
  if (!tried) {
    tried = true;
    auto started = ScratchPostgres::start();
    if (started) {
      server = std::move(*started);
      // Stopped with the program, after every test is done.
      std::atexit([] { server.reset(); });
    } else {
      failure = started.error();
    }
  }
  if (!server) return std::unexpected(failure);
  return server.get();
}

}  // namespace orbanel::test
