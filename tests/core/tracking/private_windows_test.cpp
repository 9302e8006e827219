#include "core/tracking/private_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/tracking/activity_monitor.h"
#include "core/tracking/tracking_state.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

const WindowInfo BANK{"Firefox", "Banco Sabadell — extracto"};
const WindowInfo EDITOR{"Visual Studio Code", "a.txt"};
const WindowInfo STAND_IN{"Privado", "Privado"};

struct MatchCase {
  const char* name;
  std::vector<PrivateRule> rules;
  WindowInfo window;
  std::optional<std::string> url;
  bool is_private;
};

class Matching : public testing::TestWithParam<MatchCase> {};

TEST_P(Matching, RuleAgainstWindow) {
  const MatchCase& c = GetParam();
  std::optional<std::string_view> url;
  if (c.url) url = *c.url;
  EXPECT_EQ(is_private_window(c.rules, c.window.app_name, c.window.title, url), c.is_private);
}

const std::vector<PrivateRule> BANCO_TITLE{{"title", "Banco"}};

INSTANTIATE_TEST_SUITE_P(
    PrivateWindows, Matching,
    testing::Values(
        MatchCase{"title_contains", BANCO_TITLE, BANK, std::nullopt, true},
        MatchCase{"title_other_case", {{"title", "BANCO sabadell"}}, BANK, std::nullopt, true},
        MatchCase{"title_rule_not_in_app", {{"title", "Firefox"}}, BANK, std::nullopt, false},
        MatchCase{"app_contains", {{"app", "code"}}, EDITOR, std::nullopt, true},
        MatchCase{"app_rule_not_in_title", {{"app", "a.txt"}}, EDITOR, std::nullopt, false},
        MatchCase{"url_in_address",
                  {{"url", "bancsabadell.com"}},
                  {"Firefox", "Inicio"},
                  "https://www.BancSabadell.com/x",
                  true},
        // Desktops tell no address: an address rule still finds a host the browser shows in the title.
        MatchCase{
            "url_in_title", {{"url", "mail.proton.me"}}, {"Chromium", "mail.proton.me — Inbox"}, std::nullopt, true},
        MatchCase{"url_elsewhere", {{"url", "bancsabadell.com"}}, BANK, "https://news.example", false},
        MatchCase{"accented_upper_case", {{"title", "contraseña"}}, {"Gedit", "CONTRASEÑA.txt"}, std::nullopt, true},
        MatchCase{"no_rules", {}, BANK, std::nullopt, false},
        MatchCase{"empty_rule_matches_nothing", {{"title", ""}}, BANK, std::nullopt, false},
        MatchCase{"unknown_kind_matches_nothing", {{"window", "Banco"}}, BANK, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BuiltInCase {
  const char* name;
  WindowInfo window;
};

class BuiltIns : public testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltIns, ArePrivateFromTheStart) {
  const WindowInfo& w = GetParam().window;
  EXPECT_TRUE(is_private_window(builtin_private_rules(), w.app_name, w.title));
}

INSTANTIATE_TEST_SUITE_P(
    PrivateWindows, BuiltIns,
    testing::Values(BuiltInCase{"firefox_es", {"firefox", "Nueva pestaña — Mozilla Firefox Navegación privada"}},
                    BuiltInCase{"firefox_en", {"firefox", "Mozilla Firefox Private Browsing"}},
                    BuiltInCase{"chrome_es", {"Google-chrome", "Nueva pestaña - Google Chrome (Modo incógnito)"}},
                    BuiltInCase{"edge", {"Microsoft-edge", "[InPrivate] Nueva pestaña - Microsoft Edge"}},
                    BuiltInCase{"keepassxc", {"KeePassXC", "Passwords.kdbx - KeePassXC"}},
                    BuiltInCase{"bitwarden", {"Bitwarden", "Caja fuerte"}},
                    BuiltInCase{"onepassword", {"1Password", "Todos los elementos"}},
                    BuiltInCase{"seahorse", {"seahorse", "Contraseñas y claves"}},
                    BuiltInCase{"seahorse_es_name", {"Contraseñas y claves", "Inicio de sesión"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivateWindows, OrdinaryWindowsAreNotPrivateByTheBuiltIns) {
  for (const WindowInfo& w : {EDITOR, BANK, WindowInfo{"firefox", "Privacidad en la red - Wikipedia"}}) {
    EXPECT_FALSE(is_private_window(builtin_private_rules(), w.app_name, w.title)) << w.title;
  }
}

struct BadInputCase {
  const char* name;
  std::vector<PrivateRule> list;
  PrivateRule rule;
  std::string error;  // empty: accepted
  std::string stored_text;
};

class Checking : public testing::TestWithParam<BadInputCase> {};

TEST_P(Checking, NewRule) {
  const BadInputCase& c = GetParam();
  const auto checked = checked_private_rule(c.list, c.rule);
  if (c.error.empty()) {
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->text, c.stored_text);
    EXPECT_EQ(checked->kind, c.rule.kind);
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
  }
}

std::vector<PrivateRule> full_list() {
  std::vector<PrivateRule> list;
  for (int i = 0; i < 200; ++i) list.push_back({"title", "regla " + std::to_string(i)});
  return list;
}

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    PrivateWindows, Checking,
    testing::Values(
        BadInputCase{"trimmed", {}, {"title", "  Banco \t"}, "", "Banco"},
        BadInputCase{"empty", {}, {"title", ""}, "Escribe el texto de la regla", ""},
        BadInputCase{"blanks_only", {}, {"app", " \t "}, "Escribe el texto de la regla", ""},
        // Characters, not bytes: 200 of "ñ" are 400 bytes and fit.
        BadInputCase{"two_hundred_characters", {}, {"title", repeated("ñ", 200)}, "", repeated("ñ", 200)},
        BadInputCase{"over_two_hundred", {}, {"title", repeated("a", 201)}, "La regla tiene más de 200 caracteres", ""},
        BadInputCase{
            "duplicate_other_case", {{"title", "banco"}}, {"title", "BANCO"}, "Esa regla ya está en la lista", ""},
        BadInputCase{"same_text_other_kind", {{"title", "banco"}}, {"app", "banco"}, "", "banco"},
        BadInputCase{"duplicate_of_built_in", {}, {"title", "inprivate"}, "Esa regla ya viene incluida", ""},
        BadInputCase{"unknown_kind",
                     {},
                     {"window", "Banco"},
                     "Elige si la regla mira la aplicación, el título o la dirección",
                     ""},
        BadInputCase{"not_utf8", {}, {"title", "Banco \xff"}, "La regla tiene caracteres no válidos", ""},
        BadInputCase{"list_full",
                     full_list(),
                     {"title", "otra"},
                     "La lista ya tiene 200 reglas: quita alguna antes de añadir otra",
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The filter between the desktop and the sampling threads.
class Filter : public testing::Test {
 protected:
  void SetUp() override {
    reset_tracking_status();
    set_app_clock(&clock);
  }
  void TearDown() override {
    set_app_clock(nullptr);
    reset_tracking_status();
  }

  TempDir dir;
  Store& store = test::open_fresh_store(dir);
  FakeClock clock;
  FakePlatform fake;
  PrivateWindowPlatform filtered{fake, store};
};

TEST_F(Filter, PrivateWindowReachesNobodyButAsPrivado) {
  ASSERT_TRUE(store.add_private_rule({"title", "Banco"}));
  fake.edit([](auto& s) {
    s.front = BANK;
    s.windows = {EDITOR, BANK};
  });
  EXPECT_EQ(filtered.frontmost_window(), STAND_IN);
  EXPECT_EQ(filtered.on_screen_windows(), (std::vector<WindowInfo>{EDITOR, STAND_IN}));
}

TEST_F(Filter, NoPictureWhileAPrivateWindowIsInFront) {
  ASSERT_TRUE(store.add_private_rule({"title", "Banco"}));
  fake.edit([](auto& s) { s.front = BANK; });
  EXPECT_FALSE(filtered.grab_screen(dir.path() / "a.png"));
  EXPECT_FALSE(filtered.capture_screen(dir.path() / "b.png"));
  EXPECT_EQ(fake.capture_calls, 0);

  fake.edit([](auto& s) { s.front = EDITOR; });
  EXPECT_TRUE(filtered.grab_screen(dir.path() / "c.png"));
  EXPECT_EQ(fake.capture_calls, 1);
}

TEST_F(Filter, RuleChangesApplyAtTheNextSample) {
  fake.edit([](auto& s) { s.front = BANK; });
  EXPECT_EQ(filtered.frontmost_window(), BANK);
  ASSERT_TRUE(store.add_private_rule({"title", "sabadell"}));
  EXPECT_EQ(filtered.frontmost_window(), STAND_IN);
  ASSERT_EQ(store.remove_private_rule({"title", "sabadell"}), Result<bool>(true));
  EXPECT_EQ(filtered.frontmost_window(), BANK);
  EXPECT_EQ(store.remove_private_rule({"title", "sabadell"}), Result<bool>(false));
}

TEST_F(Filter, AgencyRulesApplyToo) {
  test::exec_sql("INSERT INTO private_rules (list, kind, text) VALUES ('agency', 'app', 'firefox')");
  // A list written from outside the store's own calls is read again once the lists change.
  ASSERT_TRUE(store.add_private_rule({"app", "nada"}));
  fake.edit([](auto& s) { s.front = BANK; });
  EXPECT_EQ(filtered.frontmost_window(), STAND_IN);
}

// The whole way from the desktop to the store: two minutes in a private window leave their
// duration as "Privado" and no byte of the real title in the store's files (WAL included), the
// live status, or the classifier's memory.
TEST_F(Filter, MonitorStoresOnlyPrivadoWithItsDuration) {
  ASSERT_TRUE(store.add_private_rule({"title", "Banco"}));
  test::exec_sql("INSERT INTO clients (id, name, keywords) VALUES ('acme', 'Acme', '[\"acme\"]')");
  ActivityMonitor monitor{store, filtered};
  const Instant t0 = clock.now();
  auto sample = [&](int s, const WindowInfo& w) {
    clock.advance(t0 + std::chrono::seconds(s) - clock.now());
    fake.edit([&](auto& sc) { sc.front = w; });
    monitor.poll();
  };
  sample(0, {"Firefox", "Acme dashboard"});
  sample(3, BANK);
  {
    std::lock_guard lock(CURRENT_WINDOW.mutex);
    EXPECT_EQ(CURRENT_WINDOW.value, std::optional<std::string>("Privado"));
  }
  for (int s = 6; s <= 123; s += 3) sample(s, BANK);
  sample(126, EDITOR);
  monitor.finish();

  const auto rows = store.get_activities(local_date_text(t0));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  const Activity& p = (*rows)[1];
  EXPECT_EQ(p.app_name, "Privado");
  EXPECT_EQ(p.window_title, "Privado");
  EXPECT_EQ(p.category, std::optional<std::string>("private"));
  EXPECT_EQ(p.client_id, std::nullopt);  // not the Acme client remembered from the block before
  EXPECT_EQ(p.url, std::nullopt);
  EXPECT_EQ(p.duration_seconds, 123);
  EXPECT_EQ(monitor.memory.last_client_id, std::optional<std::string>("acme"));

  const auto summary = store.get_daily_summary(local_date_text(t0));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->total_seconds, 126);
  EXPECT_EQ(summary->productive_seconds, 3);  // worked, not productive

  for (const char* file : {"tracker.db", "tracker.db-wal", "tracker.db-shm"}) {
    EXPECT_EQ(test::read_file(dir.path() / file).find("Sabadell"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace orbanel
