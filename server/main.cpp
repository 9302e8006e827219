// orbanel_server: the agency server and its member tools.
//
//   orbanel_server serve --data DIR --listen HOST:PORT [--tls-cert FILE --tls-key FILE]
//                        [--postgres CONNINFO] [--releases DIR] [--insecure-listen] [--public-url BASE]
//   orbanel_server add-member --data DIR NAME [--admin]
//   orbanel_server revoke --data DIR NAME
//   orbanel_server members --data DIR
//   orbanel_server console-link --data DIR NAME [--url BASE]
//
// The tools reach the store the server of that data directory uses; a PostgreSQL server
// records its connection text there unless it holds a password (then give --postgres again).
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "core/base/json_read.h"
#include "core/base/log.h"
#include "core/config/agency_config.h"
#include "api/agency_server.h"
#include "api/console_session.h"
#include "http/listen_address.h"
#include "store/server_store.h"
#include "tokens.h"

namespace orbanel::server {
namespace {

constexpr const char* USAGE =
    "usage:\n"
    "  orbanel_server serve --data DIR --listen HOST:PORT [--tls-cert FILE --tls-key FILE]\n"
    "                       [--postgres CONNINFO] [--releases DIR] [--insecure-listen] [--public-url BASE]\n"
    "  orbanel_server add-member --data DIR NAME [--admin]\n"
    "  orbanel_server revoke --data DIR NAME\n"
    "  orbanel_server members --data DIR\n"
    "  orbanel_server console-link --data DIR NAME [--url BASE]\n"
    "(the member tools also take --postgres CONNINFO)\n";

constexpr int EXIT_USAGE = 2;

struct Args {
  std::string command;
  std::map<std::string, std::string> values;  // --option VALUE
  bool admin = false;
  bool insecure_listen = false;
  std::vector<std::string> positional;
};

std::optional<Args> parse_args(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Args a;
  a.command = argv[1];
  static const char* WITH_VALUE[] = {"--data",     "--listen",   "--tls-cert", "--tls-key",
                                     "--postgres", "--releases", "--url",      "--public-url"};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--admin") {
      a.admin = true;
    } else if (arg == "--insecure-listen") {
      a.insecure_listen = true;
    } else if (std::find(std::begin(WITH_VALUE), std::end(WITH_VALUE), arg) != std::end(WITH_VALUE)) {
      if (i + 1 >= argc) return std::nullopt;
      a.values[arg] = argv[++i];
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

std::optional<std::string> value(const Args& a, const char* key) {
  const auto it = a.values.find(key);
  if (it == a.values.end()) return std::nullopt;
  return it->second;
}

int fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "orbanel_server: %s\n", message.c_str());
  return code;
}

// Which store a data directory's server uses, as the server last recorded it.
struct StoreRecord {
  std::string kind = "sqlite";
  std::optional<std::string> conninfo;
};

std::filesystem::path record_path(const std::filesystem::path& dir) { return dir / "store.json"; }

std::optional<StoreRecord> read_record(const std::filesystem::path& dir) {
  std::ifstream in(record_path(dir));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    const auto parsed = parse_json(text.str());
    if (!parsed) return std::nullopt;
    const Json& j = *parsed;
    StoreRecord r;
    r.kind = j.at("store").get<std::string>();
    if (j.contains("conninfo")) r.conninfo = j["conninfo"].get<std::string>();
    return r;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

Result<void> write_record(const std::filesystem::path& dir, const StoreRecord& r) {
  Json j;
  j["store"] = r.kind;
  if (r.conninfo) j["conninfo"] = *r.conninfo;
  const auto path = record_path(dir);
  std::ofstream out(path, std::ios::trunc);
  out << j.dump(2) << "\n";
  if (!out) return std::unexpected("cannot write " + path.string());
  ::chmod(path.c_str(), 0600);
  return {};
}

Result<void> make_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
  // Member names, activity titles and token hashes are nobody else's business on this machine.
  ::chmod(dir.c_str(), 0700);
  return {};
}

// The store of the data directory; `serve` also records its choice there. `connections`: how
// many requests may use it at once.
Result<std::unique_ptr<ServerStore>> open_store(const Args& a, bool serving, int connections) {
  const auto dir_text = value(a, "--data");
  if (!dir_text) return std::unexpected(std::string("--data DIR is required"));
  const std::filesystem::path dir(*dir_text);
  if (auto r = make_data_dir(dir); !r) return std::unexpected(r.error());
  const auto given = value(a, "--postgres");
  const auto record = read_record(dir);

  if (serving) {
    if (!given && record && record->kind == "postgres") {
      return std::unexpected("this data directory belongs to a server on PostgreSQL: give --postgres CONNINFO");
    }
    StoreRecord mine;
    if (given) {
      mine.kind = "postgres";
      // A password is not written to disk: the tools then need --postgres again (or a .pgpass).
      if (!conninfo_has_password(*given)) mine.conninfo = *given;
    }
    if (auto r = write_record(dir, mine); !r) return std::unexpected(r.error());
  } else if (given && record && record->kind != "postgres") {
    return std::unexpected(std::string("this data directory's server uses its SQLite store, not PostgreSQL"));
  }

  std::optional<std::string> conninfo = given;
  if (!conninfo && record && record->kind == "postgres") {
    if (!record->conninfo) {
      return std::unexpected(
          std::string("this server's PostgreSQL connection has a password: give --postgres CONNINFO"));
    }
    conninfo = record->conninfo;
  }
  if (conninfo) return open_postgres_store(*conninfo, connections);
  return open_sqlite_store((dir / "server.db").string(), connections);
}

int add_member(const Args& a) {
  if (a.positional.size() != 1) return fail(USAGE, EXIT_USAGE);
  const std::string& name = a.positional[0];
  if (auto r = check_member_name(name); !r) return fail("invalid name: " + r.error());
  if (auto r = init_crypto(); !r) return fail(r.error());
  auto store = open_store(a, false, 1);
  if (!store) return fail(store.error());
  const std::string token = new_device_token();
  const std::string role = a.admin ? ROLE_ADMIN : ROLE_MEMBER;
  auto member = (*store)->add_member(name, role, token_hash(token));
  if (!member) return fail(member.error().text);
  std::cout << "Added " << name << " (" << role << ").\n"
            << "Device token, shown only this once (the server keeps only its hash); paste it into the tracker's "
               "connection screen:\n"
            << token << std::endl;
  return 0;
}

int revoke(const Args& a) {
  if (a.positional.size() != 1) return fail(USAGE, EXIT_USAGE);
  auto store = open_store(a, false, 1);
  if (!store) return fail(store.error());
  auto revoked = (*store)->revoke_member(a.positional[0]);
  if (!revoked) return fail(revoked.error());
  if (!*revoked) return fail("no member named " + a.positional[0] + " holds a token");
  std::cout << "Revoked the token of " << a.positional[0] << ".\n";
  return 0;
}

int list_members(const Args& a) {
  if (!a.positional.empty()) return fail(USAGE, EXIT_USAGE);
  auto store = open_store(a, false, 1);
  if (!store) return fail(store.error());
  auto members = (*store)->members();
  if (!members) return fail(members.error());
  std::cout << "NAME\tROLE\tTOKEN\tLAST SEEN\n";
  for (const Member& m : *members) {
    std::cout << m.name << '\t' << m.role << '\t' << (m.revoked ? "revoked" : "active") << '\t'
              << (m.last_seen ? to_json_instant(*m.last_seen) : "never") << '\n';
  }
  return 0;
}

// Where the console of a data directory's server is reached, as `serve` last recorded it.
std::filesystem::path console_record_path(const std::filesystem::path& dir) { return dir / "console.json"; }

int console_link(const Args& a) {
  if (a.positional.size() != 1) return fail(USAGE, EXIT_USAGE);
  if (auto r = init_crypto(); !r) return fail(r.error());
  auto store = open_store(a, false, 1);
  if (!store) return fail(store.error());
  std::optional<std::string> base = value(a, "--url");
  if (!base) {
    std::ifstream in(console_record_path(*value(a, "--data")));
    std::stringstream text;
    text << in.rdbuf();
    const auto j = parse_json(text.str());
    if (j && j->is_object() && j->contains("url") && (*j)["url"].is_string()) base = (*j)["url"].get<std::string>();
  }
  if (!base)
    return fail("no address of the console is known yet: give --url BASE (serve records its own when it starts)");
  while (base->ends_with('/')) base->pop_back();
  auto secret = new_console_link(**store, a.positional[0]);
  if (!secret) return fail(secret.error());
  // The link itself goes last, on a line of its own, for whoever copies it or reads it from a script.
  std::cout << "Sign-in link for " << a.positional[0] << ": it works once, within " << CONSOLE_LINK_LIFETIME.count()
            << " minutes.\n"
            << *base << "/sign-in#" << *secret << std::endl;
  return 0;
}

int serve(const Args& a) {
  if (!a.positional.empty()) return fail(USAGE, EXIT_USAGE);
  const auto listen = value(a, "--listen");
  if (!listen) return fail("--listen HOST:PORT is required", EXIT_USAGE);
  auto address = parse_listen_address(*listen);
  if (!address) return fail("--listen " + *listen + ": " + address.error(), EXIT_USAGE);
  ServerOptions options;
  options.host = address->host;
  options.port = address->port;
  options.tls_cert = value(a, "--tls-cert");
  options.tls_key = value(a, "--tls-key");
  if (auto r = check_listen_policy(*address, options.tls_cert.has_value(), a.insecure_listen); !r)
    return fail(r.error());
  if (const auto releases = value(a, "--releases")) options.releases_dir = *releases;

  // Every "today" of the server is the agency's, whatever the machine's own zone.
  ::setenv("TZ", agency_config().time_zone.c_str(), 1);
  ::tzset();
  // Blocked before any thread starts, so that only the wait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Every open connection is a file descriptor; the soft limit (often 1024) would cap the
  // connections far below what the server holds without a thread each.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }

  // Each worker of either lane may read at once (an upload's token check is a read).
  auto store = open_store(a, true, options.limits.read_workers + options.limits.upload_workers);
  if (!store) return fail(store.error());
  auto server = AgencyServer::start(**store, options);
  if (!server) return fail(server.error());
  std::cout << "orbanel_server listening on " << (*server)->base_url() << std::endl;
  // The console's sign-in links start with the address its users reach it at.
  {
    const std::string url = value(a, "--public-url").value_or((*server)->base_url());
    const auto path = console_record_path(*value(a, "--data"));
    std::ofstream out(path, std::ios::trunc);
    out << Json{{"url", url}}.dump(2) << "\n";
    if (!out) log_line("server", "cannot write " + path.string());
  }

  int received = 0;
  sigwait(&stop_signals, &received);
  log_line("server", received == SIGTERM ? "stopping (SIGTERM)" : "stopping (SIGINT)");
  (*server)->stop();
  return 0;
}

}  // namespace
}  // namespace orbanel::server

int main(int argc, char** argv) {
  using namespace orbanel::server;
  // Everything the server writes (the store, its record, the tools' files) is its user's alone,
  // whatever umask the service or the shell started it with.
  ::umask(077);
  const auto args = parse_args(argc, argv);
  if (!args) return fail(USAGE, EXIT_USAGE);
  if (args->command == "serve") return serve(*args);
  if (args->command == "add-member") return add_member(*args);
  if (args->command == "revoke") return revoke(*args);
  if (args->command == "members") return list_members(*args);
  if (args->command == "console-link") return console_link(*args);
  return fail(USAGE, EXIT_USAGE);
}
