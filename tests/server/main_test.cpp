// The program as an administrator runs it: the member tools and `serve`, in processes of their
// own, on a data directory of the test's.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/scratch_postgres.h"
#include "support/test_support.h"

// POSIX does not require any header to declare environ, so it is declared here. spawn passes it to
// each child, so the programs run with the test's environment.
extern char** environ;

namespace orbanel {
namespace {

using test::read_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// exit_code stays -1 when the child did not exit normally, for example when a signal ended it.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class ServerCli : public ::testing::Test {
 protected:
  // Runs the program to its end with these arguments (no shell between).
  Outcome run(std::vector<std::string> args) {
    // SERVER_PROGRAM becomes argv[0] and is also the path posix_spawn executes, with no PATH
    // search.
    args.insert(args.begin(), SERVER_PROGRAM);
    // Each run truncates the same two files, so an Outcome holds only the latest run's output.
    const fs::path out = scratch.path() / "out", err = scratch.path() / "err";
    const pid_t pid = spawn(args, out, err);
    int status = 0;
    // Waits for the child to finish before reading its files, so the output is complete.
    waitpid(pid, &status, 0);
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
  }

  // Starts `serve` and waits for its address; empty when it did not come up.
  std::string serve(std::vector<std::string> args) {
    // The program and the `serve` command are placed before the caller's arguments.
    args.insert(args.begin(), {SERVER_PROGRAM, "serve"});
    serve_out = scratch.path() / "serve.out";
    serve_pid = spawn(args, serve_out, scratch.path() / "serve.err");
    const std::regex listening("listening on (http://[^\\s]+)");
    // Polls serve's standard output for up to 300 × 50 ms = 15 s, re-reading the whole file each
    // time, for the line naming its URL.
    for (int i = 0; i < 300; ++i) {
      std::smatch m;
      const std::string text = read_file(serve_out);
      if (std::regex_search(text, m, listening)) return m[1];
      int status = 0;
      // With WNOHANG, a serve that has already exited is reaped here. serve_pid is cleared so
      // nothing signals that pid later, and the empty string tells the caller it never came up.
      if (waitpid(serve_pid, &status, WNOHANG) == serve_pid) {
        serve_pid = -1;
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  // SIGTERM to `serve`; its exit code.
  int stop_serving() {
    // With no running serve there is nothing to stop and -1 is returned. Otherwise SIGTERM lets
    // the server stop on its own, and the tests expect exit code 0 and a stop line in its log.
    if (serve_pid <= 0) return -1;
    ::kill(serve_pid, SIGTERM);
    int status = 0;
    waitpid(serve_pid, &status, 0);
    serve_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A serve left running because a test failed before stop_serving is killed outright and reaped,
  // so no process outlives the test.
  void TearDown() override {
    if (serve_pid > 0) {
      ::kill(serve_pid, SIGKILL);
      waitpid(serve_pid, nullptr, 0);
    }
  }

  // The argv entries point into `args`, which must outlive the call. The const_cast is needed
  // because posix_spawn takes char* const[].
  static pid_t spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output and error (fds 1 and 2) are opened on the given files, created
    // owner-only and truncated.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // A failed spawn is reported as a test failure.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Returns the status of an authenticated GET on /api/sync, or -1 when no response arrived at
  // all.
  static int status_of(const std::string& base, const std::string& token) {
    httplib::Client c(base);
    auto res = c.Get("/api/sync", {{"Authorization", "Bearer " + token}});
    return res ? res->status : -1;
  }

  // The tools print the secret they issue on their last line. Trailing newlines are dropped first;
  // with no newline left, rfind's npos + 1 wraps to 0 and the whole text is returned.
  static std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
  }

  test::TempDir scratch;
  test::TempDir data_dir;
  // A subdirectory of the temporary one that does not exist yet, so the tools must create it; the
  // first test checks it is made owner-only.
  std::string data = (data_dir.path() / "agency").string();
  pid_t serve_pid = -1;
  fs::path serve_out;
};

TEST_F(ServerCli, AddMemberShowsTheTokenOnceAndTheDataKeepsOnlyItsHash) {
  const Outcome added = run({"add-member", "--data", data, "Ana García", "--admin"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::string token = last_line(added.out);
  // A token is the prefix ot_dev_ followed by 64 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(token, std::regex("ot_dev_[0-9a-f]{64}"))) << added.out;
  // The first and last occurrence coincide only when the token appears exactly once in the output.
  EXPECT_EQ(added.out.find(token), added.out.rfind(token)) << "shown once";
  // Only the permission bits are compared: the data directory must be 0700.
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& file : fs::recursive_directory_iterator(data)) {
    // substr(7) drops the seven-character ot_dev_ prefix, so no file may hold the token's secret
    // part in plain form.
    EXPECT_EQ(read_file(file.path()).find(token.substr(7)), std::string::npos) << file.path();
  }

  ASSERT_EQ(run({"add-member", "--data", data, "Luis"}).exit_code, 0);
  const Outcome listed = run({"members", "--data", data});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Members are listed in the order added, separated by tabs. Neither has used a token yet, so
  // LAST SEEN reads never.
  EXPECT_EQ(listed.out,
            "NAME\tROLE\tTOKEN\tLAST SEEN\n"
            "Ana García\tadmin\tactive\tnever\n"
            "Luis\tmember\tactive\tnever\n");

  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string error;
  };
  // Refusals exit 1 and usage errors exit 2. Each must write its message to standard error and
  // nothing to standard output, and a second Luis is refused while his token is active.
  const std::vector<Row> rows = {
      {"a name that holds a token",
       {"add-member", "--data", data, "Luis"},
       1,
       "orbanel_server: a member named \"Luis\" already holds a token; revoke it first\n"},
      {"a name with a control character",
       {"add-member", "--data", data, "Lu\x1bis"},
       1,
       "orbanel_server: invalid name: the name has control characters\n"},
      {"revoking nobody",
       {"revoke", "--data", data, "Nadie"},
       1,
       "orbanel_server: no member named Nadie holds a token\n"},
      {"no data directory", {"members"}, 1, "orbanel_server: --data DIR is required\n"},
      {"an unknown option", {"members", "--data", data, "--verbose"}, 2, "orbanel_server: usage:"},
      {"an unknown command", {"destroy", "--data", data}, 2, "orbanel_server: usage:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome o = run(row.args);
    EXPECT_EQ(o.exit_code, row.exit_code);
    // StartsWith is enough for usage errors, whose text goes on with the usage itself.
    EXPECT_THAT(o.err, StartsWith(row.error));
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(ServerCli, ServeAnswersTokensAndARevocationShutsTheDeviceOutAtOnce) {
  const std::string token = last_line(run({"add-member", "--data", data, "Ana", "--admin"}).out);
  // Port 0 lets the system pick a free port, which serve reports in its listening line.
  const std::string base = serve({"--data", data, "--listen", "127.0.0.1:0"});
  ASSERT_THAT(base, StartsWith("http://127.0.0.1:")) << read_file(scratch.path() / "serve.err");
  EXPECT_EQ(status_of(base, token), 200);

  // A member added while the server runs can connect at once.
  const std::string second = last_line(run({"add-member", "--data", data, "Luis"}).out);
  // Luis's token works on the running server without a restart.
  EXPECT_EQ(status_of(base, second), 200);
  httplib::Client c(base);
  // An upload with no activities is accepted and counted as zero received and zero accepted.
  auto beat = c.Post("/api/sync", {{"Authorization", "Bearer " + second}},
                     R"({"appVersion":"0.2.2","osVersion":"linux","activities":[]})", "application/json");
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->body, R"({"received":0,"accepted":0})");

  const Outcome revoked = run({"revoke", "--data", data, "Luis"});
  EXPECT_EQ(revoked.exit_code, 0) << revoked.err;
  EXPECT_EQ(revoked.out, "Revoked the token of Luis.\n");
  // Revocation through the tool takes effect on the next request, while the other member's token
  // keeps working.
  EXPECT_EQ(status_of(base, second), 401);
  EXPECT_EQ(status_of(base, token), 200);

  const Outcome listed = run({"members", "--data", data});
  // Luis connected above, so his LAST SEEN is now a UTC timestamp, and his row shows the token as
  // revoked.
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nLuis\tmember\trevoked\t2[0-9-]+T[0-9:.]+Z\n"))) << listed.out;
  // The listing never prints a token.
  EXPECT_EQ(listed.out.find(second), std::string::npos);

  EXPECT_EQ(stop_serving(), 0);
  const std::string log = read_file(scratch.path() / "serve.err");
  // The serve log must not contain the admin's token. It must record the refused request with its
  // reason and the signal that stopped the server.
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_THAT(log, HasSubstr("\"GET /api/sync\" 401 (invalid or revoked token)"));
  EXPECT_THAT(log, HasSubstr("[server] stopping (SIGTERM)"));
}

TEST_F(ServerCli, ConsoleLinkSignsAnAdministratorInOnceAtTheAddressServeRecorded) {
  ASSERT_EQ(run({"add-member", "--data", data, "Ana", "--admin"}).exit_code, 0);
  ASSERT_EQ(run({"add-member", "--data", data, "Luis"}).exit_code, 0);
  ASSERT_EQ(run({"add-member", "--data", data, "Rita", "--admin"}).exit_code, 0);
  // Rita is an administrator whose token is revoked, which sets up the refusal row below.
  ASSERT_EQ(run({"revoke", "--data", data, "Rita"}).exit_code, 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string output;  // a pattern of standard output, or standard error's text
  };
  // Before any serve has run there is no recorded address, and --url supplies one. For a success
  // row, `output` is a regex over the whole of standard output, with its dots escaped.
  const std::vector<Row> rows = {
      {"no address known yet",
       {"console-link", "--data", data, "Ana"},
       1,
       "orbanel_server: no address of the console is known yet: give --url BASE (serve records its own when it "
       "starts)\n"},
      {"an address given",
       {"console-link", "--data", data, "Ana", "--url", "https://console.example/"},
       0,
       "Sign-in link for Ana: it works once, within 15 minutes\\.\n"
       "https://console\\.example/sign-in#[0-9a-f]{64}\n"},
      {"a member",
       {"console-link", "--data", data, "Luis", "--url", "https://x"},
       1,
       "orbanel_server: Luis is not an administrator\n"},
      {"a revoked administrator",
       {"console-link", "--data", data, "Rita", "--url", "https://x"},
       1,
       "orbanel_server: Rita's token is revoked\n"},
      {"nobody",
       {"console-link", "--data", data, "Nadie", "--url", "https://x"},
       1,
       "orbanel_server: no member is named Nadie\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome o = run(row.args);
    EXPECT_EQ(o.exit_code, row.exit_code);
    if (row.exit_code == 0) {
      EXPECT_TRUE(std::regex_match(o.out, std::regex(row.output))) << o.out;
    } else {
      EXPECT_EQ(o.err, row.output);
      EXPECT_EQ(o.out, "");
    }
  }

  // Once serve has started it has recorded its own base, so console-link works without --url and
  // builds the link on that base.
  const std::string base = serve({"--data", data, "--listen", "127.0.0.1:0"});
  ASSERT_THAT(base, StartsWith("http://127.0.0.1:")) << read_file(scratch.path() / "serve.err");
  const Outcome link = run({"console-link", "--data", data, "Ana"});
  ASSERT_EQ(link.exit_code, 0) << link.err;
  ASSERT_THAT(last_line(link.out), StartsWith(base + "/sign-in#"));
  // base.size() + 9 skips the base and the nine characters of /sign-in#, leaving the 64-hex secret
  // after the fragment mark.
  const std::string secret = last_line(link.out).substr(base.size() + 9);
  httplib::Client c(base);
  const std::string body = "{\"link\":\"" + secret + "\"}";
  // The secret goes to the session route as `link` in a JSON body, and its first use signs in.
  auto first = c.Post("/console/api/session", body, "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  // The same secret presented again is refused with 401.
  EXPECT_EQ(c.Post("/console/api/session", body, "application/json")->status, 401) << "a link works once";
  EXPECT_EQ(stop_serving(), 0);
  // The sign-in secret must not appear in the serve log.
  EXPECT_EQ(read_file(scratch.path() / "serve.err").find(secret), std::string::npos);
}

// A body nested 100,000 deep (about 600 KB, under the body limit) once ended the process on its
// first copy; the next request after a restart ended it again. Every route that reads a body is
// sent one, as a stranger and as a signed-in caller, and the server must answer each with 4xx and
// go on serving, on both stores.
TEST_F(ServerCli, ABodyNestedTooDeepIsRefusedAtEveryRouteAndTheServerKeepsServing) {
  // SQLite always runs. PostgreSQL is added only when a scratch server can be started here, each
  // time on a new database.
  std::vector<std::pair<std::string, std::vector<std::string>>> stores = {{"sqlite", {}}};
  auto pg = test::shared_postgres();
  if (pg) {
    auto conninfo = (*pg)->new_database();
    ASSERT_TRUE(conninfo) << conninfo.error();
    stores.push_back({"postgres", {"--postgres", *conninfo}});
  }
  const auto nested = test::nested_json;
  // There are three deep bodies: an object nested 100,000 levels under "link", an array nested as
  // deep, and an upload whose windowTitle is the deep value.
  const std::string deep_object = "{\"link\":" + nested(100'000, true) + "}";
  const std::string deep_array = nested(100'000, false);
  // The same value where an upload carries a window title.
  const std::string deep_title =
      R"({"deviceId":"d","appVersion":"1","osVersion":"linux","activities":[{"id":"a","windowTitle":)" +
      nested(100'000, true) + "}]}";

  for (const auto& [kind, store_args] : stores) {
    SCOPED_TRACE(kind);
    // Each store kind gets its own data directory, data-sqlite or data-postgres, so the two
    // servers do not share one.
    const std::string dir = data + "-" + kind;
    std::vector<std::string> tool = {"add-member", "--data", dir, "Ana", "--admin"};
    // The same store arguments go to every tool and to serve, so all of them reach the same store.
    tool.insert(tool.end(), store_args.begin(), store_args.end());
    const Outcome added = run(tool);
    ASSERT_EQ(added.exit_code, 0) << added.err;
    const std::string token = last_line(added.out);
    std::vector<std::string> args = {"--data", dir, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), store_args.begin(), store_args.end());
    const std::string base = serve(args);
    ASSERT_THAT(base, StartsWith("http://127.0.0.1:")) << read_file(scratch.path() / "serve.err");

    // A console session, to reach the console's routes past the sign-in.
    std::vector<std::string> link_args = {"console-link", "--data", dir, "Ana", "--url", base};
    link_args.insert(link_args.end(), store_args.begin(), store_args.end());
    const Outcome link = run(link_args);
    ASSERT_EQ(link.exit_code, 0) << link.err;
    httplib::Client c(base);
    auto session = c.Post("/console/api/session", "{\"link\":\"" + last_line(link.out).substr(base.size() + 9) + "\"}",
                          "application/json");
    ASSERT_TRUE(session);
    ASSERT_EQ(session->status, 200) << session->body;
    // Only the cookie's name=value part, before the first ';', is sent back; the attributes after
    // it are dropped.
    const std::string cookie =
        session->get_header_value("Set-Cookie").substr(0, session->get_header_value("Set-Cookie").find(';'));
    // This CSRF value from the session is sent with the cookie, as X-Orbanel-CSRF, on console
    // routes.
    const std::string csrf = nlohmann::json::parse(session->body)["csrf"].get<std::string>();

    struct Route {
      const char* method;
      const char* path;
      bool console;
    };
    // These are the routes that read a body: two device API routes that take the bearer token and
    // four console routes that take the session.
    const Route routes[] = {
        {"POST", "/api/sync", false},           {"POST", "/api/assistant", false},
        {"POST", "/console/api/session", true}, {"POST", "/console/api/members", true},
        {"POST", "/console/api/clients", true}, {"PUT", "/console/api/clients/acme", true},
    };
    for (const Route& route : routes) {
      for (const std::string* body : {&deep_object, &deep_array, &deep_title}) {
        // Each body is sent once without credentials and once with the right credentials for the
        // route. That makes 6 routes × 3 bodies × 2 = 36 requests per store.
        for (const bool signed_in : {false, true}) {
          SCOPED_TRACE(std::string(route.method) + " " + route.path + (signed_in ? " signed in" : " stranger"));
          httplib::Headers headers;
          if (signed_in && route.console) headers = {{"Cookie", cookie}, {"X-Orbanel-CSRF", csrf}};
          if (signed_in && !route.console) headers = {{"Authorization", "Bearer " + token}};
          auto res = std::string(route.method) == "PUT" ? c.Put(route.path, headers, *body, "application/json")
                                                        : c.Post(route.path, headers, *body, "application/json");
          // No response at all means the server went down. The ASSERT stops the test at once
          // rather than piling up further failures.
          ASSERT_TRUE(res) << "the server stopped answering";
          EXPECT_GE(res->status, 400);
          // A 5xx also fails: a deep body must be refused as a client error.
          EXPECT_LT(res->status, 500) << res->body;
        }
      }
    }
    // After all 36 requests, the same server still answers an authenticated request.
    EXPECT_EQ(status_of(base, token), 200) << "still serving";
    EXPECT_EQ(stop_serving(), 0);
  }
}

TEST_F(ServerCli, PlainHttpOffLoopbackOnlyWhenAskedForAndTlsNeedsBothFiles) {
  // Without TLS or --insecure-listen, listening on every address is refused before serving, with
  // exit code 1.
  const Outcome refused = run({"serve", "--data", data, "--listen", "0.0.0.0:0"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, StartsWith("orbanel_server: refusing plain HTTP on 0.0.0.0: "));

  // Only the certificate is given. The error is about the pair, not about the missing file.
  const Outcome half = run({"serve", "--data", data, "--listen", "0.0.0.0:0", "--tls-cert", "/nonexistent.pem"});
  EXPECT_EQ(half.exit_code, 1);
  EXPECT_EQ(half.err, "orbanel_server: --tls-cert and --tls-key go together\n");

  // --insecure-listen allows plain HTTP on every address, and the reported URL keeps 0.0.0.0.
  const std::string base = serve({"--data", data, "--listen", "0.0.0.0:0", "--insecure-listen"});
  EXPECT_THAT(base, StartsWith("http://0.0.0.0:")) << read_file(scratch.path() / "serve.err");
  EXPECT_EQ(stop_serving(), 0);
}

TEST_F(ServerCli, TheToolsUseThePostgresStoreTheServerRecorded) {
  auto pg = test::shared_postgres();
  // The test is skipped, with the reason, where no scratch PostgreSQL can be started.
  if (!pg) GTEST_SKIP() << "PostgreSQL cannot run here: " << pg.error();
  auto conninfo = (*pg)->new_database();
  ASSERT_TRUE(conninfo) << conninfo.error();

  const std::string base = serve({"--data", data, "--listen", "127.0.0.1:0", "--postgres", *conninfo});
  ASSERT_THAT(base, StartsWith("http://127.0.0.1:")) << read_file(scratch.path() / "serve.err");
  // add-member runs without --postgres, yet the member can connect to the running PostgreSQL
  // server, so the tool found the store that serve recorded.
  const Outcome added = run({"add-member", "--data", data, "Eva", "--admin"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(status_of(base, last_line(added.out)), 200);
  // No SQLite file appears in the data directory.
  EXPECT_FALSE(fs::exists(fs::path(data) / "server.db")) << "nothing went to SQLite";
  EXPECT_EQ(stop_serving(), 0);

  // Once recorded as PostgreSQL, the directory refuses serve without --postgres instead of opening
  // SQLite.
  const Outcome sqlite_serve = run({"serve", "--data", data, "--listen", "127.0.0.1:0"});
  EXPECT_EQ(sqlite_serve.exit_code, 1);
  EXPECT_EQ(sqlite_serve.err,
            "orbanel_server: this data directory belongs to a server on PostgreSQL: give --postgres CONNINFO\n");

  // A password is never written to the data directory; the tools then ask for the connection.
  const std::string with_password = *conninfo + " password=not-written-down";
  // serve still starts with a password in the connection string.
  EXPECT_FALSE(serve({"--data", data, "--listen", "127.0.0.1:0", "--postgres", with_password}).empty());
  EXPECT_EQ(stop_serving(), 0);
  // store.json is where serve records the store, and the password must be absent from it.
  EXPECT_EQ(read_file(fs::path(data) / "store.json").find("not-written-down"), std::string::npos);
  // With the password kept out of the record, the tools cannot connect on their own and ask for
  // --postgres.
  const Outcome needs = run({"members", "--data", data});
  EXPECT_EQ(needs.exit_code, 1);
  EXPECT_EQ(needs.err,
            "orbanel_server: this server's PostgreSQL connection has a password: give --postgres CONNINFO\n");
  // Given the full connection string again, the tools reach the same database and list Eva.
  const Outcome given = run({"members", "--data", data, "--postgres", with_password});
  EXPECT_EQ(given.exit_code, 0) << given.err;
  EXPECT_THAT(given.out, HasSubstr("Eva\tadmin\tactive\tnever\n"));
}

}  // namespace
}  // namespace orbanel
