// Fault injection: a thousand activities, a server that fails a random third of the uploads in
// every way it can, rows edited while their batches are in flight, and passes that sometimes
// overlap. Passes run until nothing is unsynced; then nothing may be lost or stale.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "core/sync/sync_pass.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;

constexpr int ACTIVITIES = 1000;
constexpr int EDITING_PASSES = 80;  // edits stop afterwards so that the run can settle
constexpr int MAX_PASSES = 400;
// Long enough for a loaded machine to finish a good exchange, short enough to keep the run quick.
constexpr SyncLimits SHORT_LIMITS{milliseconds(1000), milliseconds(300)};

enum class Outcome { ok, unauthorized, server_error, empty_body, missing_key, negative, not_json, endless, cut, slow };
constexpr const char* OUTCOME_NAMES[] = {"ok (valid 200)", "401",          "500 oops",       "200 empty body",
                                         "200 missing key", "200 negative", "200 not JSON",   "endless body",
                                         "connection cut",  "slow answer (time limit)"};
constexpr int OUTCOME_COUNT = 10;

std::vector<Activity> all_rows() {
  return test::with_db([](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(db, std::string("SELECT ") + ACTIVITY_COLUMNS + " FROM activities");
    std::vector<Activity> out;
    while (stmt && stmt->step().value_or(false)) out.push_back(read_activity(*stmt));
    return out;
  });
}

std::string wire_text(const Activity& a) { return to_json(to_wire(a)).dump(); }

class SyncReliability : public SyncFixture {
 protected:
  // Everything the server saw, under `mutex`.
  std::mutex mutex;
  std::mt19937 rng{20261215};
  int outcome_counts[OUTCOME_COUNT] = {};
  int uploads = 0;
  int heartbeats = 0;
  int next_failure = 0;
  long activities_received = 0;
  std::set<std::string> ids_received;
  std::map<std::string, std::set<std::string>> delivered;  // id -> wire texts confirmed by a valid reply
  std::set<std::string> edited_ids;
  int edits_in_flight = 0;
  int edits_between = 0;
  std::atomic<int> pass_number{0};

  int draw(int n) {
    std::uniform_int_distribution<int> d(0, n - 1);
    return d(rng);
  }

  // One user edit of row `id`; the caller holds `mutex` (for the random numbers only).
  void edit(const std::string& id) {
    const int n = std::stoi(id.substr(4));
    const Activity base = numbered_activity(n);
    std::expected<void, std::string> r;
    switch (draw(3)) {
      case 0:
        r = test::test_store().update_activity_label(id, "label " + std::to_string(draw(1'000'000)));
        break;
      case 1: {
        // Within the row's own minute: the next row starts a minute after this one, and an
        // edit that overlaps it is refused.
        const auto shift = seconds(draw(20));
        const auto length = seconds(10 + draw(31));
        r = test::test_store().update_activity_times(id, to_json_instant(base.timestamp_start + shift),
                                  to_json_instant(base.timestamp_start + shift + length), length.count());
        break;
      }
      default:
        r = test::test_store().update_activity_client(id, "client-" + std::to_string(draw(5)));
    }
    ASSERT_TRUE(r) << r.error();
    edited_ids.insert(id);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body);
    const auto& list = body.at("activities");
    std::unique_lock lock(mutex);
    if (list.empty()) {
      ++heartbeats;
      res.status = draw(2) ? 404 : 200;
      return;
    }
    ++uploads;
    activities_received += static_cast<long>(list.size());
    for (const auto& a : list) ids_received.insert(a.at("id").get<std::string>());

    // The user corrects some rows of this very batch while it is in flight.
    if (pass_number < EDITING_PASSES && draw(2) == 0) {
      for (int k = 1 + draw(3); k > 0; --k) {
        edit(list.at(static_cast<size_t>(draw(static_cast<int>(list.size())))).at("id").get<std::string>());
        ++edits_in_flight;
      }
    }

    // Two thirds succeed; the failing third takes every way of failing in turn.
    const Outcome outcome =
        draw(3) < 2 ? Outcome::ok : static_cast<Outcome>(1 + (next_failure++ % (OUTCOME_COUNT - 1)));
    ++outcome_counts[static_cast<int>(outcome)];
    if (outcome == Outcome::ok) {
      for (const auto& a : list) delivered[a.at("id").get<std::string>()].insert(a.dump());
    }
    lock.unlock();

    const auto n = std::to_string(list.size());
    switch (outcome) {
      case Outcome::ok: res.set_content("{\"received\":" + n + ",\"accepted\":" + n + "}", "application/json"); break;
      case Outcome::unauthorized: res.status = 401; res.set_content("invalid token", "text/plain"); break;
      case Outcome::server_error: res.status = 500; res.set_content("oops", "text/plain"); break;
      case Outcome::empty_body: res.status = 200; break;
      case Outcome::missing_key: res.set_content("{\"received\":" + n + "}", "application/json"); break;
      case Outcome::negative: res.set_content("{\"received\":-1,\"accepted\":0}", "application/json"); break;
      case Outcome::not_json: res.set_content("<html>busy</html>", "text/html"); break;
      case Outcome::endless: server.never_ending_body(res, 200, "{\"received\":"); break;
      case Outcome::cut: TestServer::drop_connection(res); break;
      case Outcome::slow:
        // A valid answer, but only after the client's time limit: the client must not mark.
        std::this_thread::sleep_for(SHORT_LIMITS.upload + milliseconds(200));
        res.set_content("{\"received\":" + n + ",\"accepted\":" + n + "}", "application/json");
        break;
    }
  }
};

TEST_F(SyncReliability, EveryActivityArrivesInItsLatestFormDespiteFaultsEditsAndOverlaps) {
  const auto started = steady_clock::now();
  insert_numbered(0, ACTIVITIES);
  for (int i = 0; i < 5; ++i) {  // the clients the edits move rows to
    ASSERT_TRUE(test::test_store().add_client("client-" + std::to_string(i), "Client " + std::to_string(i), {}, "#123456"));
  }
  const int closed_port = [] {
    TestServer gone;
    return gone.port();
  }();
  server.set_handler([this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });

  std::map<std::string, int> errors_by_prefix;
  int passes = 0, overlapping = 0, closed_port_passes = 0;
  auto note = [&](const std::expected<SyncPassReport, std::string>& r) {
    if (r) return;
    EXPECT_EQ(r.error().find(TOKEN), std::string::npos);
    const auto prefix = r.error().substr(0, r.error().find(' '));
    ++errors_by_prefix[prefix];
  };

  // While edits go on, passes run even when everything is synced for the moment.
  while (passes < MAX_PASSES && (passes < EDITING_PASSES || !unsynced_ids().empty())) {
    pass_number = passes;
    int kind;
    {
      std::lock_guard lock(mutex);
      kind = draw(12);
      // Edits between passes, to rows synced or not.
      if (passes < EDITING_PASSES) {
        for (int k = draw(4); k > 0; --k) {
          edit(numbered_activity(draw(ACTIVITIES)).id);
          ++edits_between;
        }
      }
    }
    if (kind == 0) {
      // An unreachable server for this pass.
      ++closed_port_passes;
      set_sync_config("http://127.0.0.1:" + std::to_string(closed_port) + "/", TOKEN);
      note(run_sync_pass(test::test_store(), platform, SHORT_LIMITS));
    } else {
      set_sync_config(server.base_url() + "/", TOKEN);
      if (kind == 1) {
        // A manual pass overlapping the loop's.
        ++overlapping;
        std::expected<SyncPassReport, std::string> other;
        std::thread manual([&] { other = run_sync_pass(test::test_store(), platform, SHORT_LIMITS); });
        note(run_sync_pass(test::test_store(), platform, SHORT_LIMITS));
        manual.join();
        note(other);
      } else {
        note(run_sync_pass(test::test_store(), platform, SHORT_LIMITS));
      }
    }
    ++passes;
  }
  set_sync_config(server.base_url(), TOKEN);
  ASSERT_TRUE(run_sync_pass(test::test_store(), platform, SHORT_LIMITS));  // nothing left: a heartbeat

  const auto rows = all_rows();
  std::lock_guard lock(mutex);
  EXPECT_LT(passes, MAX_PASSES) << "the run did not settle";
  EXPECT_TRUE(unsynced_ids().empty());
  EXPECT_EQ(rows.size(), std::size_t(ACTIVITIES)) << "rows lost or added";
  EXPECT_EQ(ids_received.size(), std::size_t(ACTIVITIES));
  int stale = 0, edited_ok = 0;
  for (const Activity& row : rows) {
    EXPECT_TRUE(ids_received.count(row.id)) << row.id << " never reached the server";
    const auto it = delivered.find(row.id);
    const bool current = it != delivered.end() && it->second.count(wire_text(row));
    if (!current) ++stale;
    if (current && edited_ids.count(row.id)) ++edited_ok;
    EXPECT_TRUE(current) << row.id << " was never delivered in its latest form";
  }
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(edited_ok, static_cast<int>(edited_ids.size()));
  EXPECT_GE(heartbeats, 1);
  for (int k = 0; k < OUTCOME_COUNT; ++k) EXPECT_GE(outcome_counts[k], 1) << OUTCOME_NAMES[k];

  int failed_uploads = 0;
  for (int k = 1; k < OUTCOME_COUNT; ++k) failed_uploads += outcome_counts[k];
  std::printf("[reliability] %d activities, %d passes (%d overlapping pairs, %d against a closed port), %.1f s\n",
              ACTIVITIES, passes, overlapping, closed_port_passes,
              duration<double>(steady_clock::now() - started).count());
  std::printf("[reliability] uploads received %d, failed by the server %d (%.0f%%), heartbeats %d\n", uploads,
              failed_uploads, uploads ? 100.0 * failed_uploads / uploads : 0.0, heartbeats);
  for (int k = 0; k < OUTCOME_COUNT; ++k) std::printf("[reliability]   %-26s %d\n", OUTCOME_NAMES[k], outcome_counts[k]);
  std::printf("[reliability] pass errors:");
  for (const auto& [prefix, count] : errors_by_prefix) std::printf(" %s %d", prefix.c_str(), count);
  std::printf("\n[reliability] activities sent %ld for %zu distinct ids (%.2f sends per id)\n", activities_received,
              ids_received.size(), ids_received.empty() ? 0.0 : double(activities_received) / ids_received.size());
  std::printf("[reliability] edits in flight %d, edits between passes %d, rows edited %zu, all in latest form: %s\n",
              edits_in_flight, edits_between, edited_ids.size(), stale == 0 ? "yes" : "NO");
}

}  // namespace
}  // namespace orbanel
