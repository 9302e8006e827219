// GNOME Shell on Wayland, as the reporter sees it on the session bus: the extension's answer,
// Mutter's idle time, and the install that takes effect at the next login. Runs on a private
// bus (dbus-run-session) against desktop_stand_in.py, with GNOME Shell's settings in a key file.
#include <gtest/gtest.h>

#include <stdlib.h>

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

const std::string ACCENTED = "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x93 notas.txt";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class GnomeShell : public ::testing::Test {
 protected:
  // GNOME Shell's settings for the whole program, in a key file of its own: GIO picks the
  // settings backend and schemas once per process.
  static void SetUpTestSuite() {
    settings_home = new ScratchDir;
    setenv("XDG_CONFIG_HOME", settings_home->path().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("GSETTINGS_SCHEMA_DIR", GNOME_SHELL_SCHEMA_DIR, 1);
  }
  static void TearDownTestSuite() {
    delete settings_home;
    settings_home = nullptr;
  }
  void SetUp() override {
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
  }
  static std::string enabled_setting() {
    return read_file(settings_home->path() / "glib-2.0" / "settings" / "keyfile");
  }
  std::unique_ptr<DesktopReporter> reporter() {
    auto bus = session_bus();
    EXPECT_TRUE(bus) << bus.error();
    return bus ? make_gnome_shell_reporter(std::move(*bus), data.path()) : nullptr;
  }
  EnvChanges env() const { return {{"XDG_DATA_HOME", data.path().string()}}; }
  std::filesystem::path extension_dir() const {
    return data.path() / "gnome-shell" / "extensions" / GNOME_EXTENSION_UUID;
  }

  ScratchDir data;
  static inline ScratchDir* settings_home = nullptr;
};

TEST_F(GnomeShell, TheExtensionsAnswerIsTheFrontmostWindowAndMutterGivesTheIdleTime) {
  // Installed at an earlier login, and switched off since.
  std::filesystem::create_directories(extension_dir());
  for (const char* name : {"metadata.json", "extension.js"}) std::ofstream(extension_dir() / name) << "{}";
  DesktopStandIn shell("gnome", env());
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE(shell.command({"version", "46"}));
  auto r = reporter();
  ASSERT_TRUE(r);
  // Not enabled in the settings: the shell found it but did not start it.
  EXPECT_EQ(r->access().access, WindowAccess::waiting);
  EXPECT_EQ(r->frontmost(), std::nullopt);

  ASSERT_TRUE(shell.command({"focus", "org.gnome.TextEditor", ACCENTED}));
  ASSERT_TRUE(r->install());  // enables it; the shell knew it, so it starts at once
  const auto state = r->access();
  EXPECT_EQ(state.access, WindowAccess::available);
  EXPECT_EQ(state.desktop, "gnome");
  EXPECT_EQ(r->frontmost(), (WindowInfo{"org.gnome.TextEditor", ACCENTED}));
  ASSERT_TRUE(shell.command({"nofocus"}));
  EXPECT_EQ(r->frontmost(), std::nullopt);

  ASSERT_TRUE(shell.command({"idle", "12345"}));
  EXPECT_EQ(r->idle_seconds(), 12.345);
}

TEST_F(GnomeShell, InstallWritesTheExtensionForThisShellAndItStartsAtTheNextLogin) {
  struct Case {
    const char* name;
    const char* version;
    const char* first_line_of_code;
  };
  const Case cases[] = {
      {"GNOME Shell 46 loads modules", "46.2", "// Answers one question over the session bus"},
      {"GNOME Shell 43 loads scripts", "43.9", "// Answers one question over the session bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data.path() / "gnome-shell");
    DesktopStandIn shell("gnome", env());
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.command({"version", c.version}));
    ASSERT_TRUE(shell.command({"focus", "firefox", "Inbox - Mail"}));
    auto r = reporter();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->access().access, WindowAccess::needs_install);
    EXPECT_EQ(r->frontmost(), std::nullopt);

    auto installed = r->install();
    ASSERT_TRUE(installed) << installed.error();
    const std::string code = read_file(extension_dir() / "extension.js");
    EXPECT_TRUE(code.starts_with(c.first_line_of_code));
    const bool modules = std::string_view(c.version) >= "45";
    EXPECT_EQ(code.find("import Gio from 'gi://Gio';") != std::string::npos, modules);
    EXPECT_EQ(code.find("imports.gi") != std::string::npos, !modules);
    EXPECT_NE(read_file(extension_dir() / "metadata.json").find(GNOME_EXTENSION_UUID), std::string::npos);
    // The shell could not start an extension it did not know: listed as enabled for the next login.
    EXPECT_TRUE(shell.wait_for(std::string("call EnableExtension ") + GNOME_EXTENSION_UUID));
    EXPECT_EQ(enabled_setting(),
              std::string("[org/gnome/shell]\nenabled-extensions=['") + GNOME_EXTENSION_UUID + "']\n");
    EXPECT_EQ(r->access().access, WindowAccess::waiting);
    EXPECT_EQ(r->frontmost(), std::nullopt);

    ASSERT_TRUE(shell.command({"login"}));
    EXPECT_EQ(r->access().access, WindowAccess::available);
    EXPECT_EQ(r->frontmost(), (WindowInfo{"firefox", "Inbox - Mail"}));
    // Installing again does not list it twice.
    ASSERT_TRUE(r->install());
    EXPECT_EQ(enabled_setting(),
              std::string("[org/gnome/shell]\nenabled-extensions=['") + GNOME_EXTENSION_UUID + "']\n");
  }
}

TEST_F(GnomeShell, WithoutGnomeShellNothingIsReadAndItSaysSo) {
  auto r = reporter();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->access().access, WindowAccess::unavailable);
  EXPECT_EQ(r->frontmost(), std::nullopt);
  EXPECT_EQ(r->idle_seconds(), std::nullopt);
  auto installed = r->install();
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("GNOME Shell does not answer: ")) << installed.error();
  EXPECT_FALSE(std::filesystem::exists(extension_dir()));
}

}  // namespace
}  // namespace orbanel
