// The tracker's side of the window: starting the window process on show, answering the page's
// messages that come through it, ending it on hide, and noticing when it ends by itself. A small
// script stands in for the window program, so no display is needed.
#include "shell/tracker/window_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "main_loop.h"
#include "support/test_support.h"
#include "support/waiting.h"

namespace orbanel {
namespace {

using test::eventually;
using test::read_file;
using test::spin_until;
using test::TempDir;

std::vector<std::string> log_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::filesystem::path& file, const std::string& prefix) {
  for (auto& l : log_lines(file)) {
    if (l.starts_with(prefix)) return true;
  }
  return false;
}

std::size_t count_lines(const std::filesystem::path& file, const std::string& prefix) {
  std::size_t n = 0;
  for (auto& l : log_lines(file)) n += l.starts_with(prefix);
  return n;
}

// The stand-in window program writes what it hears to `log`; every case ends with the window
// closed and its process gone.
class WindowHost : public testing::Test {
 protected:
  void SetUp() override {
    setenv("ORBANEL_STAND_IN_LOG", log.c_str(), 1);
    configure(STAND_IN);
  }
  // The page's calls go to a bridge without a store, as the facilities need none.
  void configure(std::string program, std::vector<std::string> args = {},
                 std::optional<unsigned> preload_seconds = {}) {
    WindowHostOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    if (preload_seconds) options.preload_seconds = *preload_seconds;
    options.route = [this](const BridgeCall& call, CommandDone done) { bridge.route(call, std::move(done)); };
    window_host_configure(std::move(options));
  }
  void TearDown() override {
    window_host_hide();
    EXPECT_TRUE(spin_until([&] { return window_host_pid() == 0; })) << "the window process must end on hide";
  }
  TempDir dir;
  std::filesystem::path log = dir.path() / "stand-in.log";
  FakePlatform platform;
  const Bridge bridge{nullptr, platform};
};

TEST_F(WindowHost, StartsTheWindowOnShowAnswersItsPageAndEndsItOnHide) {
  configure(STAND_IN, {"--automation", "--started-us=5"});

  ASSERT_TRUE(window_host_show());
  EXPECT_TRUE(window_host_visible());
  EXPECT_NE(window_host_pid(), 0);
  // The good message gets the facility's answer, the malformed one the bridge's error; the
  // message without an id has nobody to answer.
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "r ") == 2; }));
  auto lines = log_lines(log);
  EXPECT_EQ(lines[0], "started --automation --started-us=5");
  EXPECT_TRUE(has_line(log, "r window.__orbanelReply && window.__orbanelReply(7,true,\"0.2.2\");"));
  EXPECT_TRUE(has_line(
      log, "r window.__orbanelReply && window.__orbanelReply(8,false,\"bridge: the message names no command\");"));

  ASSERT_TRUE(window_host_show());  // already running: raised, not started again
  ASSERT_TRUE(spin_until([&] { return has_line(log, "p"); }));
  EXPECT_EQ(count_lines(log, "started"), 1u);

  window_host_hide();
  EXPECT_FALSE(window_host_visible());
  ASSERT_TRUE(spin_until([&] { return window_host_pid() == 0; })) << "the window process must end on hide";
  EXPECT_TRUE(has_line(log, "ended"));

  ASSERT_TRUE(window_host_show());  // shown again: a new process
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "started") == 2 && count_lines(log, "r ") == 4; }));
}

// Each case sets the stand-in's ways of ending (see window_stand_in.py) for itself.
struct StandInEnv {
  explicit StandInEnv(std::initializer_list<const char*> names) : names_(names) {
    for (auto* n : names_) setenv(n, "1", 1);
  }
  ~StandInEnv() {
    for (auto* n : names_) unsetenv(n);
  }
  std::vector<const char*> names_;
};

TEST_F(WindowHost, NoticesAWindowClosedByTheUserEvenWhileAHelperHoldsItsChannel) {
  {
    StandInEnv env{"ORBANEL_STAND_IN_EXIT_AFTER_ANSWERS", "ORBANEL_STAND_IN_LEAVE_HELPER"};
    ASSERT_TRUE(window_host_show());
    // The helper keeps the channel open for seconds more; the process's end alone must count.
    ASSERT_TRUE(spin_until([&] { return !window_host_visible() && window_host_pid() == 0; }, std::chrono::seconds(5)));
  }
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(count_lines(log, "started"), 1u) << "a closed window stays closed";
  ASSERT_TRUE(window_host_show());
  EXPECT_TRUE(window_host_visible());
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "started") == 2; }));
}

bool is_zombie(GPid pid) {
  const std::string all = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

TEST_F(WindowHost, AShowRightAfterTheWindowEndedStartsANewOne) {
  // The window has ended, and a second start asks for it before the main loop has heard of it.
  GPid first = 0;
  {
    StandInEnv env{"ORBANEL_STAND_IN_EXIT_AFTER_ANSWERS"};
    ASSERT_TRUE(window_host_show());
    first = window_host_pid();
    ASSERT_TRUE(spin_until([&] { return count_lines(log, "r ") == 2; }));
    (void)eventually([&] { return is_zombie(first); });
    ASSERT_TRUE(is_zombie(first));
  }
  ASSERT_TRUE(window_host_show());
  EXPECT_NE(window_host_pid(), first);
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "started") == 2; }));
  EXPECT_TRUE(window_host_visible());
}

TEST_F(WindowHost, AShowThatMeetsAClosingWindowBringsUpANewOne) {
  // The window takes "p" and ends without showing itself (its user closed it that instant).
  GPid first = 0;
  {
    StandInEnv env{"ORBANEL_STAND_IN_EXIT_ON_PRESENT"};
    ASSERT_TRUE(window_host_show());
    first = window_host_pid();
    ASSERT_TRUE(window_host_show());
    ASSERT_TRUE(spin_until([&] { return has_line(log, "ended"); }));
  }
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "started") == 2 && window_host_pid() != first; }));
  EXPECT_TRUE(window_host_visible());
  // A window that answers "p" is left alone.
  ASSERT_TRUE(window_host_show());
  ASSERT_TRUE(spin_until([&] { return count_lines(log, "p") == 2; }));
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(count_lines(log, "started"), 2u);
}

TEST_F(WindowHost, AWindowStartedAheadWaitsHiddenForTheShowAndEndsWhenNoneComes) {
  configure(STAND_IN, {"--started-us=5"}, 1);
  window_host_preload();
  EXPECT_FALSE(window_host_visible());
  ASSERT_NE(window_host_pid(), 0);
  ASSERT_TRUE(spin_until([&] { return has_line(log, "started"); }));
  EXPECT_EQ(log_lines(log)[0], "started --started-us=5 --preload");
  window_host_preload();  // the menu opened again: the same process waits
  ASSERT_TRUE(window_host_show());
  EXPECT_TRUE(window_host_visible());
  ASSERT_TRUE(spin_until([&] { return has_line(log, "p"); }));
  EXPECT_EQ(count_lines(log, "started"), 1u) << "the show uses the process started ahead";
  // Shown, it stays past the wait.
  const GPid shown = window_host_pid();
  EXPECT_FALSE(spin_until([&] { return window_host_pid() != shown; }, std::chrono::milliseconds(1500)));

  window_host_hide();
  ASSERT_TRUE(spin_until([&] { return window_host_pid() == 0; }));
  window_host_preload();  // opened and left: the process ends after the wait
  ASSERT_NE(window_host_pid(), 0);
  ASSERT_TRUE(spin_until([&] { return window_host_pid() == 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(count_lines(log, "started"), 2u);
  EXPECT_EQ(count_lines(log, "p"), 1u);
}

TEST_F(WindowHost, AMissingWindowProgramIsAClearError) {
  configure("/nonexistent/orbanel_window");
  auto shown = window_host_show();
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().find("window: cannot start /nonexistent/orbanel_window"), std::string::npos) << shown.error();
  EXPECT_FALSE(window_host_visible());
}

}  // namespace
}  // namespace orbanel
