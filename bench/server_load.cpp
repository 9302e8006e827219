// Load on the agency server from another process: simulated devices upload 250-activity batches
// (a fifth of each batch re-sends ids already uploaded, as corrections and overlapping passes
// do) and administrators poll the team summary of 200 members, through the tracker's own HTTP
// client with a fresh connection per request. Two phases per store:
// - "paced": uploads offered at --rate activities per second and one team summary poll every
//   30 s per device (the Team view's rhythm), so the latencies are the server's, not a queue's;
// - "max": --clients uploaders back to back with a poll every fourth request, for the most
//   activities per second the machine stores (its latencies are mostly waiting in line).
// During the paced phase hostile clients run beside the devices, from other loopback addresses
// (127.0.1.x and 127.0.2.x, so that the caps per address meet them and not the devices, which
// all come from 127.0.0.1): --trickling connections that send a header a byte at a time, and
// --wrong-tokens requests per second with a token nobody holds. Then a "flood" phase holds
// --flooding connections that send 4 KiB header lines without end, and the server's resident
// memory is sampled against what it was before.
// Afterwards the store is read back: every id must be there once, in the version sent last.
//
//   bench_server_load --server PATH [--store sqlite|postgres|both] [--devices 200] [--clients 8]
//                     [--rate 5000] [--seconds 20] [--trickling 300] [--wrong-tokens 2000]
//                     [--flooding 1000] [--short]
//
// --short runs each phase for two seconds, with a tenth of the hostile clients, and checks the
// same things (the test suite runs it so).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "core/base/time_util.h"
#include "core/net/http.h"
#include "core/sync/sync_wire.h"
#include "support/hostile_clients.h"
#include "store/server_store.h"
#include "support/scratch_postgres.h"
#include "support/test_support.h"
#include "tokens.h"

extern char** environ;

namespace orbanel {
namespace {

using namespace std::chrono;
using server::Member;
using test::read_file;
namespace fs = std::filesystem;

constexpr int BATCH = 250;
constexpr int RESENT = 50;       // of each batch, ids sent before
constexpr int ADMIN_EVERY = 10;  // every tenth device belongs to an administrator
constexpr int POLL_EVERY = 4;    // a client's every fourth request is a team summary poll

struct Options {
  std::string server;
  std::vector<std::string> stores{"sqlite", "postgres"};
  int devices = 200;
  int clients = 8;
  double rate = 5000;   // activities per second offered in the paced phase
  double seconds = 20;  // per phase
  int trickling = 300;
  double wrong_tokens = 2000;  // requests per second
  int flooding = 1000;
};

// Loopback addresses of one hostile kind: 127.0.<net>.1 and on, `per` connections to each.
std::vector<std::string> hostile_sources(int net, int connections, int per) {
  std::vector<std::string> out;
  for (int i = 0; i < std::max(1, (connections + per - 1) / per); ++i) {
    out.push_back("127.0." + std::to_string(net) + "." + std::to_string(1 + i % 250));
  }
  return out;
}

// Requests with a token nobody holds, paced at `rate` a second from 20 addresses.
class WrongTokens {
 public:
  WrongTokens(int port, double rate) {
    if (rate <= 0) return;
    constexpr int THREADS = 8;
    for (int t = 0; t < THREADS; ++t) {
      threads_.emplace_back([this, port, rate, t] {
        const auto every = duration<double>(THREADS / rate);
        auto next = steady_clock::now() + duration_cast<steady_clock::duration>(every * (double(t) / THREADS));
        for (long n = 0; !stop_; ++n) {
          std::this_thread::sleep_until(next);
          next += duration_cast<steady_clock::duration>(every);
          const std::string source = "127.0.2." + std::to_string(1 + (n * THREADS + t) % 20);
          const int status = test::raw_status(source, port,
                                              "GET /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                                              "ot_dev_nobody-holds-this\r\n\r\n",
                                              seconds(5));
          std::lock_guard lock(mutex_);
          ++statuses_[status];
        }
      });
    }
  }
  ~WrongTokens() { stop(); }
  void stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  std::string summary(double seconds) {
    std::lock_guard lock(mutex_);
    long total = 0;
    std::string parts;
    for (const auto& [status, n] : statuses_) {
      total += n;
      parts += " " + (status ? std::to_string(status) : std::string("none")) + ":" + std::to_string(n);
    }
    char line[128];
    std::snprintf(line, sizeof line, "wrong tokens %.0f/s answered (", total / seconds);
    return line + parts.substr(parts.empty() ? 0 : 1) + ")";
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::map<int, long> statuses_;
};

long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Device {
  std::string token;
  std::string member_id;
  bool admin = false;
  std::mutex mutex;            // one request of a device at a time, as its sync passes are
  int next = 0;                // activities made so far
  std::map<int, int> version;  // activity number -> version sent last
};

struct Latencies {
  std::mutex mutex;
  std::vector<double> upload_ms, team_ms;
  long failures = 0;
  std::string first_failure;
  long batches = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string activity_id(int device, int n) { return "d" + std::to_string(device) + "-" + std::to_string(n); }

// Blocks of one minute from eight hours before the run on: a working day, reaching into today.
Activity make_activity(int device, int n, int version, Instant day_start) {
  Activity a;
  a.id = activity_id(device, n);
  a.timestamp_start = day_start + minutes(n) + seconds(device % 60);
  a.timestamp_end = a.timestamp_start + seconds(55);
  a.duration_seconds = 55;
  a.app_name = n % 7 == 0 ? "zoom.us" : "Code";
  a.window_title = "main.cpp - orbanel-tracker - version " + std::to_string(version);
  a.client_id = n % 3 == 0 ? std::optional<std::string>("casa-lumbre") : std::optional<std::string>("verdemar-hoteles");
  a.category = "development";
  a.is_meeting = n % 7 == 0;
  a.is_idle = n % 11 == 0;
  a.confidence_score = 0.8;
  return a;
}

class ServerProcess {
 public:
  ServerProcess(const std::string& program, const std::vector<std::string>& args, const fs::path& dir)
      : out_(dir / "serve.out"), err_(dir / "serve.err") {
    std::vector<std::string> all{program, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServerProcess() { stop(); }

  std::string wait_for_address() {
    const std::regex listening("listening on (http://[^\\s]+)");
    for (int i = 0; i < 600 && pid_ > 0; ++i) {
      std::smatch m;
      const std::string text = read_file(out_);
      if (std::regex_search(text, m, listening)) return m[1];
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      std::this_thread::sleep_for(milliseconds(50));
    }
    std::fprintf(stderr, "the server did not start:\n%s\n", read_file(err_).c_str());
    return "";
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
};

struct Outcome {
  bool ok = false;
  std::string line;
};

Outcome run_store(const Options& o, const std::string& kind) {
  test::TempDir dir;
  const fs::path data = dir.path() / "agency";
  std::unique_ptr<test::ScratchPostgres> pg;
  std::string conninfo;
  std::unique_ptr<server::ServerStore> store;
  if (kind == "postgres") {
    auto started = test::ScratchPostgres::start(/*durable=*/true);
    if (!started) return {true, "postgres: skipped, PostgreSQL cannot run here: " + started.error()};
    pg = std::move(*started);
    auto c = pg->new_database();
    if (!c) return {false, "postgres: " + c.error()};
    conninfo = *c;
    auto s = server::open_postgres_store(conninfo, 1);
    if (!s) return {false, "postgres: " + s.error()};
    store = std::move(*s);
  } else {
    fs::create_directories(data);
    auto s = server::open_sqlite_store((data / "server.db").string());
    if (!s) return {false, "sqlite: " + s.error()};
    store = std::move(*s);
  }

  std::vector<std::unique_ptr<Device>> devices;
  for (int d = 0; d < o.devices; ++d) {
    auto dev = std::make_unique<Device>();
    dev->token = server::new_device_token();
    dev->admin = d % ADMIN_EVERY == 0;
    auto m = store->add_member("Device " + std::to_string(d), dev->admin ? server::ROLE_ADMIN : server::ROLE_MEMBER,
                               server::token_hash(dev->token));
    if (!m) return {false, kind + ": " + m.error().text};
    dev->member_id = m->id;
    devices.push_back(std::move(dev));
  }
  store.reset();  // the server process has the store to itself while it runs

  std::vector<std::string> args{"--data", data.string(), "--listen", "127.0.0.1:0"};
  if (!conninfo.empty()) args.insert(args.end(), {"--postgres", conninfo});
  ServerProcess serve(o.server, args, dir.path());
  const std::string base = serve.wait_for_address();
  if (base.empty()) return {false, kind + ": the server did not start"};

  const int port = std::atoi(base.substr(base.rfind(':') + 1).c_str());
  const Instant day_start = system_clock::now() - hours(8);
  std::atomic<int> next_device{0};
  const int admins = (o.devices + ADMIN_EVERY - 1) / ADMIN_EVERY;

  auto poll = [&](std::mt19937& rng, Latencies& lat) {
    const int admin = static_cast<int>(rng() % static_cast<unsigned>(admins)) * ADMIN_EVERY;
    HttpRequest r;
    r.url = base + "/api/team-summary";
    r.headers = {{"Authorization", "Bearer " + devices[admin]->token}};
    r.total_timeout = seconds(30);
    const auto t0 = steady_clock::now();
    auto res = http_request(r);
    const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    std::lock_guard lock(lat.mutex);
    if (res && res->status == 200) {
      lat.team_ms.push_back(ms);
    } else if (lat.failures++ == 0) {
      lat.first_failure = res ? "team summary " + std::to_string(res->status) : res.error();
    }
  };
  auto upload = [&](std::mt19937& rng, Latencies& lat) {
    const int d = next_device.fetch_add(1) % o.devices;
    Device& dev = *devices[d];
    std::lock_guard device_lock(dev.mutex);
    std::map<int, int> sent;
    for (int k = 0; k < RESENT && dev.next > 0; ++k) {
      const int n = static_cast<int>(rng() % static_cast<unsigned>(dev.next));
      sent[n] = dev.version[n] + 1;
    }
    while (static_cast<int>(sent.size()) < BATCH) sent[dev.next++] = 1;
    std::vector<Activity> batch;
    for (const auto& [n, v] : sent) batch.push_back(make_activity(d, n, v, day_start));
    const auto t0 = steady_clock::now();
    auto reply = upload_batch(base, dev.token, make_payload("linux", batch), seconds(60));
    const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    if (reply) {
      for (const auto& [n, v] : sent) dev.version[n] = v;
    } else {
      // Ids that were new stay made but unsent: they are not expected in the store.
      for (const auto& [n, v] : sent) dev.version.try_emplace(n, 0);
    }
    std::lock_guard lock(lat.mutex);
    if (reply) {
      lat.upload_ms.push_back(ms);
      ++lat.batches;
    } else if (lat.failures++ == 0) {
      lat.first_failure = reply.error();
    }
  };

  // One phase: `uploaders` threads each sending a batch every `upload_every` (zero: back to back,
  // with a poll every fourth request), and `pollers` threads polling every `poll_every`.
  struct Phase {
    const char* name;
    int uploaders;
    duration<double> upload_every;
    int pollers;
    duration<double> poll_every;
  };
  auto run_phase = [&](const Phase& ph) {
    Latencies lat;
    std::atomic<bool> stop{false};
    const auto started = steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < ph.uploaders + ph.pollers; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 rng(static_cast<unsigned>(c) * 7919u + 1);
        const bool poller = c >= ph.uploaders;
        const auto every = poller ? ph.poll_every : ph.upload_every;
        // Spread the start so that paced threads do not all send at the same instant.
        auto next = started + duration_cast<steady_clock::duration>(every * (double(c) / (ph.uploaders + ph.pollers)));
        for (long op = 0; !stop.load(); ++op) {
          if (every.count() > 0) {
            std::this_thread::sleep_until(next);
            next += duration_cast<steady_clock::duration>(every);
            if (stop.load()) break;
          }
          if (poller || (every.count() == 0 && op % POLL_EVERY == 1)) {
            poll(rng, lat);
          } else {
            upload(rng, lat);
          }
        }
      });
    }
    std::this_thread::sleep_for(duration<double>(o.seconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double wall = duration<double>(steady_clock::now() - started).count();
    char line[512];
    std::snprintf(line, sizeof line, "%-8s %-6s %7.1f %9.1f %12.0f %9.1f %9.1f %9.1f %9.1f %7zu", kind.c_str(), ph.name,
                  wall, lat.batches / wall, lat.batches * BATCH / wall, percentile(lat.upload_ms, 0.50),
                  percentile(lat.upload_ms, 0.99), percentile(lat.team_ms, 0.50), percentile(lat.team_ms, 0.99),
                  lat.team_ms.size());
    std::string out = line;
    if (lat.failures) out += "  FAILED REQUESTS: " + std::to_string(lat.failures) + ", first: " + lat.first_failure;
    return std::pair{out, lat.failures == 0 && lat.batches > 0};
  };

  const int paced_uploaders = o.clients;
  const auto batch_every = duration<double>(paced_uploaders * BATCH / o.rate);
  const int pollers = 2;
  const auto poll_every = duration<double>(30.0 / o.devices * pollers);
  std::string hostile_line;
  auto paced = [&] {
    test::HostileCrowd trickling(test::HostileCrowd::Plan{
        .port = port, .sources = hostile_sources(1, o.trickling, 10), .trickling = o.trickling});
    WrongTokens wrong(port, o.wrong_tokens);
    const auto started = steady_clock::now();
    auto out = run_phase(Phase{"paced", paced_uploaders, batch_every, pollers, poll_every});
    wrong.stop();
    const double wall = duration<double>(steady_clock::now() - started).count();
    hostile_line = kind + " beside paced: " + std::to_string(o.trickling) + " trickling (" +
                   std::to_string(trickling.made()) + " connections made), " + wrong.summary(wall);
    return out;
  }();
  const auto flat_out = run_phase(Phase{"max", o.clients, duration<double>(0), 0, duration<double>(0)});
  // The header flood: resident memory before, and the most it reaches while the flood runs.
  const long before_kib = resident_kib(serve.pid());
  long peak_kib = before_kib;
  long flood_made = 0;
  {
    test::HostileCrowd flood(
        test::HostileCrowd::Plan{.port = port, .sources = hostile_sources(3, o.flooding, 25), .flooding = o.flooding});
    const auto end = steady_clock::now() + duration<double>(o.seconds);
    while (steady_clock::now() < end) {
      peak_kib = std::max(peak_kib, resident_kib(serve.pid()));
      std::this_thread::sleep_for(milliseconds(100));
    }
    flood_made = flood.made();
  }
  char flood_line[256];
  std::snprintf(flood_line, sizeof flood_line,
                "%s header flood: %d connections sending 4 KiB lines (%ld made) for %.0f s: resident %.1f MB before, "
                "%.1f MB at most (+%.1f MB)",
                kind.c_str(), o.flooding, flood_made, o.seconds, before_kib / 1024.0, peak_kib / 1024.0,
                (peak_kib - before_kib) / 1024.0);
  serve.stop();

  // Read back: every id sent once, in the version sent last; nothing else.
  std::unique_ptr<server::ServerStore> check;
  if (kind == "postgres") {
    auto s = server::open_postgres_store(conninfo, 1);
    if (!s) return {false, kind + ": " + s.error()};
    check = std::move(*s);
  } else {
    auto s = server::open_sqlite_store((data / "server.db").string());
    if (!s) return {false, kind + ": " + s.error()};
    check = std::move(*s);
  }
  long checked = 0;
  std::string wrong;
  const std::regex version_re("version ([0-9]+)$");
  for (int d = 0; d < o.devices && wrong.empty(); ++d) {
    auto stored = check->activities_of(devices[d]->member_id);
    if (!stored) return {false, kind + ": " + stored.error()};
    std::map<std::string, int> expected;
    for (const auto& [n, v] : devices[d]->version) {
      if (v > 0) expected[activity_id(d, n)] = v;
    }
    std::map<std::string, int> seen;
    for (const Activity& a : *stored) {
      std::smatch m;
      if (!std::regex_search(a.window_title, m, version_re)) {
        wrong = a.id + ": unreadable title";
        break;
      }
      if (seen.count(a.id)) wrong = a.id + " stored twice";
      seen[a.id] = std::stoi(m[1]);
    }
    if (wrong.empty() && seen != expected) {
      wrong = "device " + std::to_string(d) + ": " + std::to_string(seen.size()) + " ids stored, " +
              std::to_string(expected.size()) + " expected, or a version that is not the last sent";
    }
    checked += static_cast<long>(seen.size());
  }

  std::string lines = paced.first + "\n" + flat_out.first + "\n" + hostile_line + "\n" + flood_line + "\n" + kind +
                      " read back: " + std::to_string(checked) + " ids, " +
                      (wrong.empty() ? "every one once, in its newest version" : "WRONG: " + wrong);
  return {wrong.empty() && paced.second && flat_out.second, lines};
}

}  // namespace
}  // namespace orbanel

int main(int argc, char** argv) {
  using namespace orbanel;
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--server") {
      o.server = next();
    } else if (a == "--store") {
      const std::string s = next();
      o.stores = s == "both" ? std::vector<std::string>{"sqlite", "postgres"} : std::vector<std::string>{s};
    } else if (a == "--devices") {
      o.devices = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--clients") {
      o.clients = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--rate") {
      o.rate = std::max(250.0, std::atof(next().c_str()));
    } else if (a == "--seconds") {
      o.seconds = std::max(0.5, std::atof(next().c_str()));
    } else if (a == "--trickling") {
      o.trickling = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--wrong-tokens") {
      o.wrong_tokens = std::max(0.0, std::atof(next().c_str()));
    } else if (a == "--flooding") {
      o.flooding = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--short") {
      o.seconds = 2;
      o.trickling /= 10;
      o.wrong_tokens /= 10;
      o.flooding /= 10;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (o.server.empty()) {
    std::fprintf(stderr,
                 "usage: bench_server_load --server PATH/orbanel_server [--store sqlite|postgres|both] "
                 "[--devices N] [--clients N] [--seconds S] [--trickling N] [--wrong-tokens PER_S] "
                 "[--flooding N] [--short]\n");
    return 2;
  }
  if (auto r = server::init_crypto(); !r) return 1;
  // The hostile clients hold well over a thousand sockets at once.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::printf(
      "%d devices (every %dth an administrator), batches of %d with %d re-sent ids; paced: %.0f "
      "activities/s offered by %d uploaders and a team summary poll every 30 s per device; max: %d uploaders "
      "back to back\n",
      o.devices, ADMIN_EVERY, BATCH, RESENT, o.rate, o.clients, o.clients);
  std::printf("%-8s %-6s %7s %9s %12s %9s %9s %9s %9s %7s\n", "store", "phase", "seconds", "batches/s", "activities/s",
              "up p50ms", "up p99ms", "team p50", "team p99", "polls");
  bool ok = true;
  for (const auto& kind : o.stores) {
    const auto outcome = run_store(o, kind);
    std::printf("%s\n", outcome.line.c_str());
    std::fflush(stdout);
    ok = ok && outcome.ok;
  }
  return ok ? 0 : 1;
}
