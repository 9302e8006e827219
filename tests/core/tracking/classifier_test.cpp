#include "core/tracking/classifier.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/config/agency_config.h"
#include "core/store/store.h"
#include "fakes/fake_clock.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;
using test::exec_sql;
using test::StderrCapture;
using test::TempDir;

TEST(Categorize, BrowserTitlesAndApplicationNames) {
  struct Case {
    const char* app;
    const char* title;
    const char* category;
  };
  const Case cases[] = {
      // Browsers: the title decides, first row wins.
      {"Google Chrome", "Inbox (3) - Gmail", "email"},
      {"Firefox", "Mail - Outlook - outlook.office.com", "email"},
      {"Safari", "Figma + Slack integration", "design"},
      {"Brave Browser", "Campaigns - Ads Manager - Meta", "advertising"},
      {"Google Chrome", "GoHighLevel | Funnels", "funnel_building"},
      {"Google Chrome", "Roadmap – Notion - notion.so", "content_creation"},
      {"Google Chrome", "abc-defg-hij - meet.google.com", "meeting"},
      {"Vivaldi", "general | Slack", "communication"},
      {"Microsoft Edge", "orbanel/tracker: Pull requests · GitHub", "development"},
      {"Opera", "Home / X", "social_media"},
      {"Google Chrome", "Netflix — netflix.com", "break"},
      {"Firefox", "Google Analytics 4", "analytics"},
      {"Google Chrome", "Sprint board - Trello", "planning"},
      {"Safari", "ChatGPT", "ai_tools"},
      {"Google Chrome", "orbanel - Google Search", "research"},
      {"Google Chrome", "", "research"},
      // "arc" in the name makes anything a browser.
      {"Archive Utility", "Expanding files", "research"},
      // Applications: the name decides, rows in order.
      {"Slack", "Huddle with Lumbre", "communication"},
      {"Claude", "New chat", "ai_tools"},
      {"Figma", "Logo v2", "design"},
      {"Visual Studio Code", "main.cpp", "development"},
      {"zoom.us", "Zoom Meeting", "meeting"},
      {"Google Meet", "", "meeting"},
      {"Meeting Reminders", "Standup soon", "planning"},
      {"1Password", "Vault", "content_creation"},
      {"Thunderbird", "Inbox", "email"},
      {"Calendar", "Week 12", "planning"},
      {"Spotify", "Daily Mix", "break"},
      {"Finder", "Weekly call", "admin"},
      {"Unknown App", "Weekly call", "meeting"},
      {"Unknown App", "Weekly CALL notes", "meeting"},
      {"Unknown App", "Notes", "research"},
      // Upper-case and accented names are lower-cased by Unicode rules before matching.
      {"SLACK", "x", "communication"},
      {"ÉDITEUR CODE", "x", "development"},
  };
  for (const auto& c : cases) EXPECT_EQ(categorize(c.app, c.title), c.category) << c.app << " / " << c.title;
}

TEST(Categorize, XDomainDoesNotCatchOtherDomainsEndingInX) {
  EXPECT_EQ(categorize("Google Chrome", "Shared files - dropbox.com"), "research");
  EXPECT_EQ(categorize("Google Chrome", "Post - https://x.com/orbanel"), "social_media");
}

TEST(RuleFromClient, LowerCasesAndDropsEmptyKeywords) {
  const Client c{.id = "clinica",
                 .name = "Clínica",
                 .keywords = {"CLÍNICA", "", "Sonrisa"},
                 .urls = {"Clinica.ES", ""},
                 .color = "#000000",
                 .project_ids = {"p1"}};
  const ClientRule r = rule_from_client(c);
  EXPECT_EQ(r.client_id, "clinica");
  EXPECT_EQ(r.keywords, (std::vector<std::string>{"clínica", "sonrisa"}));
  EXPECT_EQ(r.url_patterns, (std::vector<std::string>{"clinica.es", ""}));
  EXPECT_EQ(r.project, std::nullopt);  // a client's project ids never reach its rule
}

class ClassifyBlockTest : public testing::Test {
 protected:
  void SetUp() override {
    test::open_fresh_store(dir);
    set_app_clock(&clock);
  }
  void TearDown() override { set_app_clock(nullptr); }

  TempDir dir;
  FakeClock clock;
  ClassifierMemory memory;
};

TEST_F(ClassifyBlockTest, KeywordMatchThenMemoryFor899SecondsThenInternal) {
  const Classification matched = classify_block(test::test_store(), memory, "Slack",
                                                "Huddle about the Verdemar launch");
  EXPECT_EQ(matched, (Classification{"communication", "verdemar-hoteles", std::nullopt, 0.75}));

  struct Step {
    std::chrono::seconds after_match;
    Classification expected;
  };
  const Step steps[] = {
      {600s, {"development", "verdemar-hoteles", std::nullopt, 0.4}},
      {899s, {"development", "verdemar-hoteles", std::nullopt, 0.4}},
      {900s, {"development", "internal", std::nullopt, 0.2}},
      {960s, {"development", "internal", std::nullopt, 0.2}},
  };
  const MonoInstant match_time = clock.monotonic();
  for (const auto& s : steps) {
    clock.advance(match_time + s.after_match - clock.monotonic());
    EXPECT_EQ(classify_block(test::test_store(), memory, "Terminal", "make"), s.expected) << s.after_match.count();
  }
  // Being reused does not refresh the memory; only a real match does.
  EXPECT_EQ(memory.last_client_at, match_time);
}

TEST_F(ClassifyBlockTest, RulesFollowStoreOrderAndKeywordsMatchTheLowerCasedTitleOnly) {
  exec_sql(R"(INSERT INTO clients (id, name, keywords, urls) VALUES
      ('acme', 'Acme', '["ÉQUIPE ROJA"]', '["acme-site.io"]'),
      ('blank', 'Blank', '["", ""]', '[]'))");
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "Plan de l'équipe roja").client_id, "acme");
  // The application name never picks a client, and neither do URL fragments.
  memory.last_client_id.reset();
  EXPECT_EQ(classify_block(test::test_store(), memory, "Verdemar App", "acme-site.io").client_id, "internal");
  // The seeded internal client is not a rule even though "team" and "admin" are its keywords.
  for (const ClientRule& r : memory.rules) EXPECT_NE(r.client_id, "internal");
  EXPECT_EQ(memory.rules.size(), 12u);  // the ten seeded customers plus acme and blank
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "team admin").client_id, "internal");
}

TEST_F(ClassifyBlockTest, RulesReloadOnlyWhenMoreThanSixtySecondsOld) {
  (void)classify_block(test::test_store(), memory, "Word", "x");
  exec_sql(R"(INSERT INTO clients (id, name, keywords) VALUES ('late', 'Late', '["latecomer"]'))");

  clock.advance(60s);  // exactly a minute: still the old rules
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "latecomer brief").client_id, "internal");
  clock.advance(1ns);
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "latecomer brief").client_id, "late");
}

// A change of the list through the store reaches the very next block, well inside the minute the
// rules are otherwise kept: the agency's new client matches, an archived one never matches nor
// carries over, and the member's own clients keep matching.
TEST_F(ClassifyBlockTest, TheNextBlockClassifiesWithTheAgencysChangedList) {
  std::vector<Client> seeds = agency_config().seed_clients;
  const Client zafiro{"client-zafiro", "Zafiro", {"zafiro"}, {}, "#0a0b0c", {}, false};
  struct Row {
    const char* name;
    const char* before_title;  // classified before the change: loads the rules, may set the memory
    std::vector<Client> list;
    const char* title;
    std::optional<std::string> client;
  };
  auto without = [&](const char* id) {
    std::vector<Client> out;
    for (const Client& c : seeds)
      if (c.id != id) out.push_back(c);
    return out;
  };
  auto archived = [&](const char* id) {
    std::vector<Client> out = seeds;
    for (Client& c : out) c.archived = c.archived || c.id == id;
    return out;
  };
  std::vector<Client> with_zafiro = seeds;
  with_zafiro.push_back(zafiro);
  const Row rows[] = {
      {"a client the agency adds matches the next block", "x", with_zafiro, "Brief Zafiro Q3", "client-zafiro"},
      {"a seed client the agency dropped no longer matches", "x", without("casa-lumbre"), "Lumbre menu", "internal"},
      {"a client the agency archived no longer matches", "x", archived("casa-lumbre"), "Lumbre menu", "internal"},
      {"an archived client is not carried over to the next block", "Lumbre menu", archived("casa-lumbre"), "make",
       "internal"},
      {"the member's own client keeps matching", "x", without("casa-lumbre"), "Plan propio", "client-own"},
      {"other clients still match", "x", without("casa-lumbre"), "Verdemar launch", "verdemar-hoteles"},
  };
  std::int64_t version = 0;
  std::deque<TempDir> dirs;  // a store of its own for each row
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::open_fresh_store(dirs.emplace_back());
    ASSERT_TRUE(test::test_store().add_client("client-own", "Propio", {"propio"}, "#222222"));
    memory = ClassifierMemory{};
    (void)classify_block(test::test_store(), memory, "Word", row.before_title);
    clock.advance(5s);
    ASSERT_TRUE(test::test_store().apply_agency_clients(row.list, AgencyListMark{"http://agency", ++version}));
    EXPECT_EQ(classify_block(test::test_store(), memory, "Word", row.title).client_id, row.client);
  }
}

TEST_F(ClassifyBlockTest, UnreadableClientListIsReportedAtEveryBlockAndOldRulesStay) {
  (void)classify_block(test::test_store(), memory, "Word", "x");
  const auto loaded_at = memory.rules_loaded_at;
  exec_sql("ALTER TABLE clients RENAME TO clients_away");
  clock.advance(61s);
  {
    StderrCapture err;
    EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "Lumbre menu").client_id, "casa-lumbre");
    (void)classify_block(test::test_store(), memory, "Word", "y");
    const std::string text = err.text();
    const std::string line = "Failed to load client rules: no such table: clients\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos) << "retried at the next block: " << text;
  }
  EXPECT_EQ(memory.rules_loaded_at, loaded_at);

  exec_sql("ALTER TABLE clients_away RENAME TO clients");
  StderrCapture err;
  (void)classify_block(test::test_store(), memory, "Word", "z");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(memory.rules_loaded_at, clock.monotonic());
}

// This program's window as each desktop reports it is "admin" time of no client, and the client
// carried over from the block before it still carries over to the block after it.
TEST_F(ClassifyBlockTest, OwnWindowIsAdminWithoutClientAndLeavesTheCarryOverAlone) {
  struct Case {
    const char* name;
    const char* app;
    bool own;
  } cases[] = {
      {"X11: WM_CLASS class", "Orbanel-tracker", true},
      {"Wayland: the toplevel's app id", "orbanel-tracker", true},
      {"a desktop that upper-cases", "ORBANEL-TRACKER", true},
      {"Wayland: a window of the tray process's application", "com.vestrahold.tracker", true},
      {"a browser tab titled like the program", "Google Chrome", false},
      {"another program with the name inside", "orbanel-tracker-helper", false},
      {"no application name", "", false},
  };
  (void)classify_block(test::test_store(), memory, "Slack", "Verdemar launch");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_window(c.app), c.own);
    if (!c.own) continue;
    const ClassifierMemory before = memory;
    // Even a title naming a client (the page shows client names) does not make it client work.
    EXPECT_EQ(classify_block(test::test_store(), memory, c.app, "Orbanel Tracker - Verdemar Hoteles"),
              (Classification{"admin", std::nullopt, std::nullopt, CONFIDENCE_OWN_WINDOW}));
    EXPECT_EQ(memory.last_client_id, before.last_client_id);
    EXPECT_EQ(memory.last_client_at, before.last_client_at);
    clock.advance(60s);
    EXPECT_EQ(classify_block(test::test_store(), memory, "Terminal", "make"),
              (Classification{"development", "verdemar-hoteles", std::nullopt, CONFIDENCE_REMEMBERED}));
  }
}

TEST(ClassifyBlockFirstStart, UnreadableStoreLeavesNoRules) {
  TempDir dir;
  test::open_fresh_store(dir);
  exec_sql("DROP TABLE clients");
  FakeClock clock;
  set_app_clock(&clock);
  ClassifierMemory memory;
  StderrCapture err;
  EXPECT_EQ(classify_block(test::test_store(), memory, "Word", "Lumbre menu"),
            (Classification{"content_creation", "internal", std::nullopt, 0.2}));
  EXPECT_NE(err.text().find("Failed to load client rules: "), std::string::npos);
  EXPECT_FALSE(memory.rules_loaded_at.has_value());
  set_app_clock(nullptr);
}

}  // namespace
}  // namespace orbanel
