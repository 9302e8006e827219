// The agency console on a big store: --members members with a year of blocks each, filled
// through the store's upload path (a member's ten days per transaction), then the console's
// views asked over real HTTP with a signed-in session: the week view and the month's client
// report (median and p99 of --queries requests each, over random weeks and months) and the
// month's invoice CSV (the time until its last byte, over --csv downloads).
//
//   bench_console_views [--store sqlite|postgres|both] [--members 200] [--blocks N]
//                       [--fill-seconds 900] [--queries 200] [--csv 5]
//
// --blocks is the year's blocks of all members (default 2 million on SQLite, 10 million on
// PostgreSQL). Filling stops after --fill-seconds whatever it reached, so the run time stays
// bounded; the figures are then those of the size printed.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "api/agency_server.h"
#include "api/console_session.h"
#include "core/base/clock.h"
#include "store/server_store.h"
#include "support/scratch_postgres.h"
#include "support/test_support.h"
#include "tokens.h"

namespace orbanel {
namespace {

using namespace std::chrono;
using server::Member;

struct Options {
  std::vector<std::string> stores{"sqlite", "postgres"};
  int members = 200;
  long long blocks = 0;  // 0: the store's default
  double fill_seconds = 900;
  int queries = 200;
  int csv = 5;
};

constexpr int DAYS = 365;
constexpr int DAYS_PER_BATCH = 10;
const char* const CATEGORIES[] = {"development", "design", "email", "research", "communication", "meeting"};

Instant at(const char* text) { return parse_rfc3339(text)->utc; }

// One member's blocks of days [first, first + count): spread over the working day, each day on
// three clients of the seed list and time without one, in a few categories, now and then a
// meeting or idle time, as a member's day runs.
std::vector<Activity> member_days(int member, int first, int count, int per_day, std::mt19937& rng) {
  static const auto seeds = server::seed_client_list();
  const Instant year = at("2025-01-01T07:00:00Z");
  std::vector<Activity> out;
  out.reserve(static_cast<std::size_t>(count * per_day));
  const int step = std::max(1, 36000 / per_day);  // ten working hours
  for (int day = first; day < first + count; ++day) {
    int clients[3];
    for (int& c : clients) c = std::uniform_int_distribution<int>(0, int(seeds.size()) - 1)(rng);
    for (int k = 0; k < per_day; ++k) {
      Activity a;
      a.id = "m" + std::to_string(member) + "-d" + std::to_string(day) + "-b" + std::to_string(k);
      a.timestamp_start = year + days(day) + seconds(k * step);
      a.duration_seconds = std::uniform_int_distribution<int>(std::min(30, step), step)(rng);
      a.timestamp_end = a.timestamp_start + seconds(a.duration_seconds);
      a.app_name = "Code";
      a.window_title = "work";
      const int pick = std::uniform_int_distribution<int>(0, 3)(rng);
      if (pick < 3) a.client_id = seeds[std::size_t(clients[pick])].id;
      const int category = std::uniform_int_distribution<int>(0, 5)(rng);
      a.category = CATEGORIES[category];
      a.is_meeting = category == 5;
      a.is_idle = std::uniform_int_distribution<int>(0, 19)(rng) == 0;
      a.confidence_score = 0.8;
      out.push_back(std::move(a));
    }
  }
  return out;
}

struct Latencies {
  double p50_ms = 0;
  double p99_ms = 0;
};
Latencies percentiles(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at_share = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
  return {at_share(0.5), at_share(0.99)};
}

int run_store(const std::string& kind, const Options& o) {
  test::TempDir dir;
  std::unique_ptr<test::ScratchPostgres> pg;
  Result<std::unique_ptr<server::ServerStore>> store = std::unexpected(std::string("no store"));
  if (kind == "sqlite") {
    store = server::open_sqlite_store((dir.path() / "server.db").string(), 16);
  } else {
    auto started = test::ScratchPostgres::start(true);
    if (!started) {
      std::printf("%-8s skipped: %s\n", kind.c_str(), started.error().c_str());
      return 0;
    }
    pg = std::move(*started);
    auto conninfo = pg->new_database();
    if (!conninfo) return std::printf("%s\n", conninfo.error().c_str()), 1;
    store = server::open_postgres_store(*conninfo, 16);
  }
  if (!store) return std::printf("%s: %s\n", kind.c_str(), store.error().c_str()), 1;
  server::ServerStore& s = **store;

  std::vector<Member> members;
  for (int m = 0; m < o.members; ++m) {
    auto added = s.add_member("Member " + std::to_string(m), m == 0 ? server::ROLE_ADMIN : server::ROLE_MEMBER,
                              server::token_hash(server::new_device_token()));
    if (!added) return std::printf("%s\n", added.error().text.c_str()), 1;
    members.push_back(*added);
  }
  const long long wanted = o.blocks > 0 ? o.blocks : (kind == "sqlite" ? 2'000'000LL : 10'000'000LL);
  const int per_day = std::max(1, int(wanted / (static_cast<long long>(o.members) * DAYS)));
  std::mt19937 rng(42);
  const auto fill_start = steady_clock::now();
  long long filled = 0;
  int days_filled = 0;
  // Day by day across all members, so that a fill cut short still holds whole days.
  for (int first = 0; first < DAYS; first += DAYS_PER_BATCH) {
    const int count = std::min(DAYS_PER_BATCH, DAYS - first);
    for (const Member& m : members) {
      const auto batch = member_days(int(&m - members.data()), first, count, per_day, rng);
      if (auto r = s.upsert_activities(m.id, batch, app_clock().now()); !r) {
        return std::printf("%s\n", r.error().c_str()), 1;
      }
      filled += static_cast<long long>(batch.size());
    }
    days_filled = first + count;
    const double spent = duration<double>(steady_clock::now() - fill_start).count();
    std::fprintf(stderr, "\r%s: %lld blocks, %d days, %.0f s", kind.c_str(), filled, days_filled, spent);
    if (spent > o.fill_seconds) break;
  }
  const double fill_time = duration<double>(steady_clock::now() - fill_start).count();
  std::fprintf(stderr, "\n");

  server::ServerOptions options;
  options.log_requests = false;
  options.rate_burst = 1e9;
  options.address_burst = 1e9;
  auto srv = server::AgencyServer::start(s, options);
  if (!srv) return std::printf("%s\n", srv.error().c_str()), 1;
  httplib::Client c("127.0.0.1", (*srv)->port());
  c.set_read_timeout(120, 0);
  auto secret = server::new_console_link(s, "Member 0");
  if (!secret) return std::printf("%s\n", secret.error().c_str()), 1;
  auto signed_in = c.Post("/console/api/session", Json{{"link", *secret}}.dump(), "application/json");
  if (!signed_in || signed_in->status != 200) return std::printf("sign-in failed\n"), 1;
  const std::string cookie = signed_in->get_header_value("Set-Cookie").substr(0, 16 + 64);
  const httplib::Headers session{{"Cookie", cookie}};

  // Weeks and months inside the part of the year that was filled.
  const sys_days year_start = sys_days(2025y / January / 1);
  const int weeks = std::max(1, days_filled / 7);
  const int month_count = std::max(1, days_filled / 31);
  const auto timed = [&](const std::string& path, std::size_t& bytes) {
    const auto t0 = steady_clock::now();
    auto res = c.Get(path, session);
    const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    if (!res || res->status != 200) {
      std::printf("%s failed: %d\n", path.c_str(), res ? res->status : -1);
      return -1.0;
    }
    bytes = res->body.size();
    return ms;
  };
  const auto month_range = [&](int m) {
    const year_month_day first{2025y, month(unsigned(m + 1)), 1d};
    const year_month_day_last last{2025y, month_day_last{first.month()}};
    return "from=" + date_text(sys_days(first)) + "&to=" + date_text(sys_days(last));
  };
  std::vector<double> week_ms, report_ms, csv_ms;
  std::size_t bytes = 0, csv_bytes = 0;
  for (int i = 0; i < o.queries; ++i) {
    const sys_days day = year_start + days(7 * std::uniform_int_distribution<int>(0, weeks - 1)(rng));
    const double ms = timed("/console/api/week?start=" + date_text(day), bytes);
    if (ms < 0) return 1;
    week_ms.push_back(ms);
  }
  for (int i = 0; i < o.queries; ++i) {
    const double ms = timed(
        "/console/api/clients-report?" + month_range(std::uniform_int_distribution<int>(0, month_count - 1)(rng)),
        bytes);
    if (ms < 0) return 1;
    report_ms.push_back(ms);
  }
  for (int i = 0; i < o.csv; ++i) {
    const double ms = timed("/console/api/clients-report.csv?" + month_range(i % month_count), csv_bytes);
    if (ms < 0) return 1;
    csv_ms.push_back(ms);
  }
  const Latencies week = percentiles(week_ms), report = percentiles(report_ms);
  std::printf("%-8s %6d %10lld %5d %8.0f %8.1f %8.1f %8.1f %8.1f %8.0f %8zu\n", kind.c_str(), o.members, filled,
              days_filled, fill_time, week.p50_ms, week.p99_ms, report.p50_ms, report.p99_ms,
              *std::max_element(csv_ms.begin(), csv_ms.end()), csv_bytes);
  (*srv)->stop();
  return 0;
}

}  // namespace
}  // namespace orbanel

int main(int argc, char** argv) {
  using namespace orbanel;
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--store") {
      const std::string v = next();
      o.stores = v == "both" ? std::vector<std::string>{"sqlite", "postgres"} : std::vector<std::string>{v};
    } else if (a == "--members") {
      o.members = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--blocks") {
      o.blocks = std::atoll(next().c_str());
    } else if (a == "--fill-seconds") {
      o.fill_seconds = std::atof(next().c_str());
    } else if (a == "--queries") {
      o.queries = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--csv") {
      o.csv = std::max(1, std::atoi(next().c_str()));
    } else {
      std::fprintf(stderr,
                   "usage: bench_console_views [--store sqlite|postgres|both] [--members 200] [--blocks N] "
                   "[--fill-seconds 900] [--queries 200] [--csv 5]\n");
      return 2;
    }
  }
  // The agency's days, as the server counts them.
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
  if (auto r = server::init_crypto(); !r) return 1;
  std::printf("%-8s %6s %10s %5s %8s %8s %8s %8s %8s %8s %8s\n", "store", "members", "blocks", "days", "fill s",
              "week p50", "week p99", "month50", "month99", "csv ms", "csv B");
  int rc = 0;
  for (const std::string& kind : o.stores) rc |= run_store(kind, o);
  return rc;
}
