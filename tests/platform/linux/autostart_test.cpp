/*
 * Checks the autostart helpers against a scratch XDG_CONFIG_HOME and HOME. It covers how a program
 * path is quoted for a desktop entry's Exec key, the exact entry file written and removed, which
 * existing files count as registered, the fallback to HOME/.config when XDG_CONFIG_HOME is
 * relative, and the app data directory. The Autostart fixture redirects both variables through an
 * EnvGuard before each test, so every write lands in the fixture's ScratchDir and the old values
 * come back afterwards.
 */
#include "platform/linux/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "desktop_session.h"
#include "platform/x11/x11_platform.h"

namespace orbanel {
namespace {

using test::EnvGuard;
using test::ScratchDir;

// Whole-file read, so entry files can be compared byte for byte, line endings included.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// name becomes the suffix of the generated test's name; arg is the raw path and want is the exact
// text desktop_exec_argument must return.
struct QuoteCase {
  const char* name;
  std::string arg;
  std::string want;
};

class DesktopExecArgument : public testing::TestWithParam<QuoteCase> {};

TEST_P(DesktopExecArgument, QuotesAndEscapesForTheExecKey) {
  EXPECT_EQ(desktop_exec_argument(GetParam().arg), GetParam().want);
}

// Traced: "/opt/100%/t" has no space, so it stays bare but its percent sign is doubled; "/a\nb"
// holds a real newline and comes back quoted, with a backslash and n in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExecArgument,
    testing::Values(QuoteCase{"plain_path", "/opt/tracker/bin/orbanel_tracker", "/opt/tracker/bin/orbanel_tracker"},
                    QuoteCase{"space", "/home/ana/My Apps/tracker", "\"/home/ana/My Apps/tracker\""},
                    QuoteCase{"percent_doubled", "/opt/100%/t", "/opt/100%%/t"},
                    // Inside quotes \ " ` $ get a backslash; the string escape then doubles
                    // every backslash, so one literal backslash is written as four.
                    QuoteCase{"quote_dollar_backtick", "/a b/\"$`", "\"/a b/\\\\\"\\\\$\\\\`\""},
                    QuoteCase{"backslash", "/a\\b", "\"/a\\\\\\\\b\""}, QuoteCase{"newline", "/a\nb", "\"/a\\nb\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Members are built in order, so dir exists before SetUp puts paths into it. They are destroyed in
// reverse, so env restores the variables before dir is removed.
class Autostart : public testing::Test {
 protected:
  ScratchDir dir;
  EnvGuard env;
  // The path every test expects, built from the fixture's own config directory rather than from
  // the live variable.
  std::filesystem::path file() const { return dir.path() / "config" / "autostart" / "com.vestrahold.tracker.desktop"; }
  // HOME is set too, so a fallback to ~/.config also stays inside the scratch directory.
  void SetUp() override {
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
    env.set("HOME", dir.path().c_str());
  }
};

TEST_F(Autostart, RegisterWritesAnEntryThatStartsTheProgramHidden) {
  const std::filesystem::path program = "/opt/Orbanel Tracker/orbanel_tracker";
  EXPECT_EQ(autostart_registered(program), false);
  ASSERT_TRUE(register_autostart(program));
  // The path holds a space, so Exec gets it quoted and followed by --hidden; the other lines are
  // fixed.
  EXPECT_EQ(read_file(file()),
            "[Desktop Entry]\nType=Application\nName=Orbanel Tracker\n"
            "Exec=\"/opt/Orbanel Tracker/orbanel_tracker\" --hidden\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart_registered(program), true);
  // Registering again replaces the file whole.
  ASSERT_TRUE(register_autostart(program));
  EXPECT_EQ(autostart_registered(program), true);
  // Replacing the file must leave no .part sibling beside it.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".part"));
  // Turned off from the settings: the entry goes, and going twice is fine.
  ASSERT_TRUE(unregister_autostart_entry());
  EXPECT_EQ(autostart_registered(program), false);
  // Removing an entry that is already gone still reports success.
  EXPECT_TRUE(unregister_autostart_entry());
}

// Each row plants a file at the expected place that must still read as unregistered: another
// program path, a Hidden=true line, an Exec without --hidden, and an Exec only in a non-main
// group.
TEST_F(Autostart, EntriesThatDoNotStartThisProgramCountAsMissing) {
  struct Row {
    const char* name;
    std::string content;
  } rows[] = {
      {"another path", autostart_entry("/old/place/orbanel_tracker")},
      {"hidden by the user", autostart_entry("/opt/t") + "Hidden=true\n"},
      {"no --hidden", "[Desktop Entry]\nType=Application\nExec=/opt/t\n"},
      {"Exec in another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/opt/t --hidden\n"},
  };
  std::filesystem::create_directories(file().parent_path());
  // The same file is overwritten for each row, so each verdict depends only on that row's content.
  for (const Row& row : rows) {
    std::ofstream(file()) << row.content;
    EXPECT_EQ(autostart_registered("/opt/t"), false) << row.name;
  }
  // The positive control: a main-group Exec with the right program and --hidden, written with
  // spaces around = and CRLF endings, counts as registered.
  std::ofstream(file()) << "[Desktop Entry]\r\nExec = /opt/t --hidden\r\n";
  EXPECT_EQ(autostart_registered("/opt/t"), true) << "spaces around '=' and CRLF lines";
}

TEST_F(Autostart, FallsBackToHomeConfigAndReportsUnwritableDirectory) {
  // A relative XDG_CONFIG_HOME is ignored, so the entry goes under HOME/.config, which the fixture
  // pointed at the scratch directory.
  env.set("XDG_CONFIG_HOME", "relative/ignored");
  ASSERT_TRUE(register_autostart("/opt/t"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ".config" / "autostart" / "com.vestrahold.tracker.desktop"));

  // A file where the directory should be.
  std::ofstream(dir.path() / "blocked") << "x";
  // With XDG_CONFIG_HOME naming a regular file, the autostart directory cannot be created, so
  // registering must fail with a message.
  env.set("XDG_CONFIG_HOME", (dir.path() / "blocked").c_str());
  auto result = register_autostart("/opt/t");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("autostart: cannot create ")) << result.error();
}

// With no path argument the platform registers the running test binary, found through
// /proc/self/exe. The expected line is unquoted, so it matches only when that path needs no
// quoting.
TEST_F(Autostart, PlatformRegistersTheRunningProgram) {
  auto platform = make_x11_platform();
  ASSERT_TRUE(platform->register_autostart());
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(read_file(file()).find("Exec=" + exe + " --hidden\n"), std::string::npos) << read_file(file());
  EXPECT_EQ(platform->autostart_registered(), true);
}

// XDG_DATA_HOME comes first and an empty value counts as unset. The fallback is HOME/.local/share,
// and once HOME is cleared as well there is no directory.
TEST(AppDataDir, FollowsXdgDataHomeElseHome) {
  EnvGuard env;
  env.set("XDG_DATA_HOME", "/data/x");
  env.set("HOME", "/home/ana");
  EXPECT_EQ(xdg_app_data_dir(), std::filesystem::path("/data/x/com.vestrahold.tracker"));
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(xdg_app_data_dir(), std::filesystem::path("/home/ana/.local/share/com.vestrahold.tracker"));
  env.set("HOME", nullptr);
  EXPECT_FALSE(xdg_app_data_dir());
}

}  // namespace
}  // namespace orbanel
