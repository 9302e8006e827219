// KWin on Wayland, as the reporter sees it on the session bus: the script's reports, the install
// that switches it on, a tracker started after the script, and reports from impostors. Runs on a
// private bus (dbus-run-session) against desktop_stand_in.py playing KWin.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_session.h"
#include "platform/wayland/desktop_reporter.h"

namespace orbanel {

std::ostream& operator<<(std::ostream& os, const WindowInfo& w) {
  return os << "{" << w.app_name << " | " << w.title << "}";
}
std::ostream& operator<<(std::ostream& os, WindowAccess a) { return os << static_cast<int>(a); }

namespace {

using namespace test;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class KWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
  }
  std::unique_ptr<DesktopReporter> reporter() {
    auto bus = session_bus();
    EXPECT_TRUE(bus) << bus.error();
    return bus ? make_kwin_reporter(std::move(*bus), data.path(), config.path()) : nullptr;
  }
  EnvChanges env() const {
    return {{"XDG_DATA_HOME", data.path().string()}, {"XDG_CONFIG_HOME", config.path().string()}};
  }
  std::filesystem::path script_dir() const { return data.path() / "kwin" / "scripts" / KWIN_SCRIPT_ID; }
  // The reports reach the reporter when a probe reads them.
  static bool frontmost_becomes(DesktopReporter& r, const std::optional<WindowInfo>& want) {
    return eventually([&] { return r.frontmost() == want; });
  }

  ScratchDir data, config;
};

TEST_F(KWin, InstallSwitchesTheScriptOnAndItsReportsGiveTheFrontmostWindow) {
  std::ofstream(config.path() / "kwinrc") << "[Compositing]\nBackend=OpenGL\n\n[Plugins]\nblurEnabled=false\n\n"
                                             "[Windows]\nFocusPolicy=ClickToFocus\n";
  DesktopStandIn kwin("kde", env());
  ASSERT_TRUE(kwin.ok());
  ASSERT_TRUE(kwin.command({"focus", "org.kde.dolphin", "Documentos \xE2\x80\x94 Dolphin"}));
  auto r = reporter();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->access().access, WindowAccess::needs_install);
  EXPECT_EQ(r->frontmost(), std::nullopt);

  auto installed = r->install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(read_file(script_dir() / "contents" / "code" / "main.js").starts_with("// Tells Orbanel Tracker"));
  EXPECT_NE(read_file(script_dir() / "metadata.json").find(std::string("\"Id\": \"") + KWIN_SCRIPT_ID + "\""),
            std::string::npos);
  EXPECT_EQ(read_file(config.path() / "kwinrc"),
            "[Compositing]\nBackend=OpenGL\n\n[Plugins]\nblurEnabled=false\norbanel-active-windowEnabled=true\n\n"
            "[Windows]\nFocusPolicy=ClickToFocus\n");
  EXPECT_TRUE(kwin.wait_for("call reconfigure"));
  EXPECT_TRUE(kwin.wait_for("call start"));

  EXPECT_TRUE(frontmost_becomes(*r, WindowInfo{"org.kde.dolphin", "Documentos \xE2\x80\x94 Dolphin"}));
  const auto state = r->access();
  EXPECT_EQ(state.access, WindowAccess::available);
  EXPECT_EQ(state.desktop, "kde");
  ASSERT_TRUE(kwin.command({"focus", "org.kde.konsole", "~ : bash"}));
  EXPECT_TRUE(frontmost_becomes(*r, WindowInfo{"org.kde.konsole", "~ : bash"}));
  ASSERT_TRUE(kwin.command({"nofocus"}));
  EXPECT_TRUE(frontmost_becomes(*r, std::nullopt));
}

// As the real KWin 5.27 does in its first minute, when a tracker started at login is asked to install.
TEST_F(KWin, AScriptKWinDoesNotStartAfterInstallIsLoadedByItsFile) {
  DesktopStandIn kwin("kde", env());
  ASSERT_TRUE(kwin.ok());
  ASSERT_TRUE(kwin.command({"fresh"}));
  ASSERT_TRUE(kwin.command({"focus", "org.kde.dolphin", "Documentos"}));
  auto r = reporter();
  ASSERT_TRUE(r);

  auto installed = r->install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(kwin.wait_for("call loadScript " + (script_dir() / "contents" / "code" / "main.js").string() + " " +
                            KWIN_SCRIPT_ID));
  EXPECT_TRUE(frontmost_becomes(*r, WindowInfo{"org.kde.dolphin", "Documentos"}));
  EXPECT_EQ(r->access().access, WindowAccess::available);
}

TEST_F(KWin, ATrackerStartedAfterTheScriptHasItReportAgain) {
  std::filesystem::create_directories(script_dir() / "contents" / "code");
  std::ofstream(script_dir() / "contents" / "code" / "main.js") << "// installed earlier\n";
  std::ofstream(config.path() / "kwinrc") << "[Plugins]\norbanel-active-windowEnabled=true\n";
  DesktopStandIn kwin("kde", env());
  ASSERT_TRUE(kwin.ok());
  ASSERT_TRUE(kwin.command({"focus", "firefox", "Inbox - Mail"}));
  auto r = reporter();
  ASSERT_TRUE(r);
  EXPECT_TRUE(kwin.wait_for(std::string("call unloadScript ") + KWIN_SCRIPT_ID));
  EXPECT_TRUE(kwin.wait_for("call start"));
  EXPECT_TRUE(frontmost_becomes(*r, WindowInfo{"firefox", "Inbox - Mail"}));
  EXPECT_EQ(r->access().access, WindowAccess::available);
}

TEST_F(KWin, ReportsFromAnyoneButKWinAreRefused) {
  std::filesystem::create_directories(script_dir() / "contents" / "code");
  std::ofstream(script_dir() / "contents" / "code" / "main.js") << "// installed earlier\n";
  std::ofstream(config.path() / "kwinrc") << "[Plugins]\norbanel-active-windowEnabled=true\n";
  DesktopStandIn kwin("kde", env());
  ASSERT_TRUE(kwin.ok());
  ASSERT_TRUE(kwin.command({"focus", "code", "main.cpp"}));
  auto r = reporter();
  ASSERT_TRUE(r);
  ASSERT_TRUE(frontmost_becomes(*r, WindowInfo{"code", "main.cpp"}));

  ASSERT_TRUE(kwin.command({"forge", "evil", "Not what you were doing"}));
  EXPECT_TRUE(eventually([&] {
    (void)r->frontmost();  // reads the call, and answers it
    return std::find(kwin.seen().begin(), kwin.seen().end(), "forged: org.freedesktop.DBus.Error.AccessDenied") !=
               kwin.seen().end() ||
           kwin.wait_for("forged: org.freedesktop.DBus.Error.AccessDenied", 50ms);
  }));
  EXPECT_EQ(r->frontmost(), (WindowInfo{"code", "main.cpp"}));
}

TEST_F(KWin, WithoutKWinNothingIsReadAndItSaysSo) {
  auto r = reporter();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->access().access, WindowAccess::unavailable);
  EXPECT_EQ(r->frontmost(), std::nullopt);
  EXPECT_EQ(r->idle_seconds(), std::nullopt);
}

}  // namespace
}  // namespace orbanel
