#include "core/sync/client_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/config/agency_config.h"
#include "core/tracking/classifier.h"
#include "sync_support.h"

namespace orbanel {
namespace {

using namespace sync_testing;
using orbanel::test::exec_sql;
using orbanel::test::StderrCapture;

Json client_json(const Client& c) {
  return Json{{"id", c.id},     {"name", c.name},        {"color", c.color}, {"keywords", c.keywords},
              {"urls", c.urls}, {"archived", c.archived}};
}

// The agency's server's answer: the seed list, then `extra`.
std::string list_body(std::int64_t version, const std::vector<Client>& extra = {}) {
  Json clients = Json::array();
  for (const Client& c : agency_config().seed_clients) clients.push_back(client_json(c));
  for (const Client& c : extra) clients.push_back(client_json(c));
  return Json{{"version", version}, {"clients", clients}}.dump();
}

const Client ZAFIRO{"client-zafiro", "Zafiro", {"zafiro"}, {}, "#0a0b0c", {}, false};

// A client row as "name|origin|archived", or "" when there is none.
std::string client_row(const std::string& id) {
  return test::with_db([&](sqlite3* db) {
    auto stmt = sqlite::Statement::prepare(
        db, "SELECT name || '|' || origin || '|' || archived FROM clients WHERE id = ?1");
    stmt->bind(1, id);
    return stmt->step().value() ? stmt->text(0) : std::string();
  });
}

class ClientListTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    reset_client_list_log();
  }
  void TearDown() override {
    reset_client_list_log();
    SyncFixture::TearDown();
  }
  // Answers GET /api/clients with `status` and `body` (the list when 200), and POST /api/sync as
  // the agency does; notes what each list request asked since.
  void answer_list(int status, std::string body) {
    server.set_handler([this, status, body](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/api/clients") return answer_ok(req, res);
      {
        std::lock_guard lock(mutex);
        since.push_back(req.has_param("since") ? req.get_param_value("since") : "-");
      }
      res.status = status;
      if (status == 302) res.set_header("Location", server.base_url() + "/elsewhere");
      if (!body.empty()) res.set_content(body, "application/json");
    });
  }
  std::vector<std::string> sinces() {
    std::lock_guard lock(mutex);
    return since;
  }

  std::mutex mutex;
  std::vector<std::string> since;
};

// The first answer is applied; afterwards the device asks since the version it holds, and a 304
// or the same version again costs no write (a hand-made change to a row survives both).
TEST_F(ClientListTest, TheListIsAppliedOnceAndThenAskedForSinceItsVersion) {
  connect();
  Store& store = test::test_store();
  struct Step {
    const char* name;
    int status;
    std::string body;
    const char* since;  // what the request asked ("-": nothing)
    bool changed;
    const char* zafiro;  // client_row("client-zafiro") afterwards
  };
  const Step steps[] = {
      {"the first answer adds the agency's new client", 200, list_body(5, {ZAFIRO}), "-", true, "Zafiro|agency|0"},
      {"unchanged since 5: 304", 304, "", "5", false, "hand-edited|agency|0"},
      {"a server that ignores since sends version 5 again", 200, list_body(5, {ZAFIRO}), "5", false,
       "hand-edited|agency|0"},
      {"version 6 drops the client: archived", 200, list_body(6), "5", true, "hand-edited|agency|1"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    answer_list(step.status, step.body);
    const auto generation = store.clients_generation();
    auto r = update_client_list(store);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, step.changed);
    EXPECT_EQ(store.clients_generation() != generation, step.changed);
    EXPECT_EQ(sinces().back(), step.since);
    EXPECT_EQ(client_row("client-zafiro"), step.zafiro);
    if (step.changed) exec_sql("UPDATE clients SET name = 'hand-edited' WHERE id = 'client-zafiro'");
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/api/clients");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + TOKEN);
  }
  EXPECT_EQ(store.agency_list_mark().value(), (AgencyListMark{server.base_url(), 6}));
}

// A version says something only about the server that gave it; without a token nothing is asked.
TEST_F(ClientListTest, AnotherServerIsAskedForItsWholeListAndNoTokenAsksNothing) {
  Store& store = test::test_store();
  answer_list(200, list_body(9, {ZAFIRO}));
  EXPECT_EQ(update_client_list(store).value(), false);
  EXPECT_EQ(server.request_count(), 0u);

  ASSERT_TRUE(store.apply_agency_clients({}, AgencyListMark{"https://other.example", 9}));
  connect();
  EXPECT_EQ(update_client_list(store).value(), true);
  EXPECT_EQ(sinces(), (std::vector<std::string>{"-"}));
  EXPECT_EQ(client_row("client-zafiro"), "Zafiro|agency|0");
  EXPECT_EQ(client_row("casa-lumbre"), "Casa Lumbre|agency|0");
}

// A failure changes nothing and is told once for each kind in a row; a success in between lets
// the same kind be told again. The token is never written.
TEST_F(ClientListTest, FailuresChangeNothingAndAreLoggedOncePerKind) {
  const std::string closed = "http://127.0.0.1:1";
  struct Step {
    const char* name;
    std::function<void()> arrange;
    const char* logged;     // the start of the one line written, or nullptr for none
    bool list_kept = true;  // the store's client list is as before the first step
  };
  const Step steps[] = {
      {"a server without the list", [&] { answer_list(404, "no such route"); },
       "[sync] client list failed: http 404 Not Found: no such route\n"},
      {"the same again", [] {}, nullptr},
      {"and again", [] {}, nullptr},
      {"a server error", [&] { answer_list(500, ""); }, "[sync] client list failed: http 500 Internal Server Error: "},
      {"a redirect is not followed", [&] { answer_list(302, ""); }, "[sync] client list failed: http 302 Found: "},
      {"a body that is no list", [&] { answer_list(200, "<html>"); },
       "[sync] client list failed: decode: invalid JSON at byte 1\n"},
      {"no server", [&] { set_sync_config(closed, TOKEN); }, "[sync] client list failed: send: "},
      {"still none", [] {}, nullptr},
      {"a store that cannot keep it",
       [&] {
         connect();
         answer_list(200, list_body(3, {ZAFIRO}));
         exec_sql("CREATE TRIGGER no_list BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
       },
       "[sync] client list failed: store: disk is tired\n"},
      {"the list is kept at last", [&] { exec_sql("DROP TRIGGER no_list"); }, nullptr, false},
      {"the server loses the route again", [&] { answer_list(404, "no such route"); },
       "[sync] client list failed: http 404 Not Found: no such route\n", false},
  };
  connect();
  const auto before = test::test_store().get_clients().value();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.arrange();
    StderrCapture errors;
    refresh_client_list(test::test_store());
    const std::string text = errors.text();
    if (step.logged) {
      EXPECT_EQ(text.rfind(step.logged, 0), 0u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    } else {
      EXPECT_EQ(text, "");
    }
    EXPECT_EQ(text.find(TOKEN), std::string::npos);
    if (step.list_kept) {
      EXPECT_EQ(test::test_store().get_clients().value(), before);
    }
  }
  EXPECT_EQ(client_row("client-zafiro"), "Zafiro|agency|0");
}

// What the program's sync thread and manual passes run: the list first, then the uploads, so
// that a client the agency added classifies the very next block, inside the classifier's minute.
TEST_F(ClientListTest, OnePassBringsANewAgencyClientToTheNextBlock) {
  connect();
  insert_numbered(0, 2);
  ClassifierMemory memory;
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "Brief Zafiro Q3").client_id, "internal");
  answer_list(200, list_body(1, {ZAFIRO}));
  StderrCapture errors;
  manual_sync_pass(test::test_store(), platform.os_name(), {}, refresh_client_list);
  EXPECT_EQ(errors.text(), "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/clients");
  EXPECT_EQ(requests[1].path, "/api/sync");
  EXPECT_TRUE(unsynced_ids().empty());
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "Brief Zafiro Q3").client_id, "client-zafiro");
}

}  // namespace
}  // namespace orbanel
