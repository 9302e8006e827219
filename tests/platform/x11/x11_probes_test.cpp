// The X11 probes against a real X server (Xvfb), with openbox as the window manager and
// without one, and windows opened by the tests' own client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop_session.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_idle.h"
#include "platform/x11/x11_windows.h"

namespace orbanel {

std::ostream& operator<<(std::ostream& os, const WindowInfo& w) {
  return os << "{" << w.app_name << " | " << w.title << "}";
}

namespace {

using namespace test;

const std::string ACCENTED =
    "Caf\xC3\xA9 na\xC3\xAFve \xE2\x80\x93 \xF0\x9F\x9A\x80 notas.txt";  // "Café naïve – 🚀 notas.txt"

// Points $DISPLAY at the test's server for the platform object, and back afterwards.
class DisplayEnv {
 public:
  explicit DisplayEnv(const std::string& display) {
    if (const char* old = getenv("DISPLAY")) old_ = old;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayEnv() {
    if (old_) setenv("DISPLAY", old_->c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> old_;
};

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    x = X11Connection::open(xvfb.display().c_str());
    ASSERT_TRUE(x);
  }
  int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, xvfb.env(), 10s);
  }
  std::optional<WindowInfo> front() { return query_frontmost_window(*x); }

  Xvfb xvfb;
  std::unique_ptr<X11Connection> x;
};

class WithWindowManager : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    ASSERT_TRUE(openbox.ok()) << "openbox did not take over the display";
  }
  Openbox openbox{xvfb};
};

TEST_F(WithWindowManager, FrontmostFollowsTheActivatedWindow) {
  TestWindows windows(xvfb,
                      {"--title", ACCENTED, "--class", "Gedit", "--title", "Inbox - Mail", "--class", "Thunderbird"});
  ASSERT_TRUE(windows.ok());
  DisplayEnv display(xvfb.display());
  auto platform = make_x11_platform();

  ASSERT_EQ(xdotool({"windowactivate", "--sync", windows.hex_id(0)}), 0);
  EXPECT_TRUE(eventually([&] {
    return platform->frontmost_window() == WindowInfo{"Gedit", ACCENTED};
  })) << platform->frontmost_window().value_or(WindowInfo{"none", ""});

  ASSERT_EQ(xdotool({"windowactivate", "--sync", windows.hex_id(1)}), 0);
  EXPECT_TRUE(eventually([&] {
    return platform->frontmost_window() == WindowInfo{"Thunderbird", "Inbox - Mail"};
  })) << platform->frontmost_window().value_or(WindowInfo{"none", ""});
}

TEST_F(WithWindowManager, WindowTextsAreDecodedCleanedAndCut) {
  std::string long_title;
  for (int i = 0; i < 3000; ++i) long_title += "\xC3\xA9";  // 6,000 bytes
  TestWindows windows(xvfb, {
                                "--title",
                                "Gr\xC3\xB6\xC3\x9F"
                                "e \xC2\xB1 1",
                                "--class",
                                "XTerm",
                                "--legacy-name",
                                "--title",
                                "bad \xFF\xFE bytes",
                                "--class",
                                "Broken",
                                "--title",
                                long_title,
                                "--class",
                                "Long",
                                "--title",
                                "Nameless",
                                "--no-class",
                            });
  ASSERT_TRUE(windows.ok());
  std::lock_guard lock(x->mutex);
  // An Xt-style WM_NAME in Latin-1 comes out as UTF-8, not as raw high bytes.
  EXPECT_EQ(read_window_info(*x, windows.id(0)), (WindowInfo{"XTerm",
                                                             "Gr\xC3\xB6\xC3\x9F"
                                                             "e \xC2\xB1 1"}));
  EXPECT_EQ(read_window_info(*x, windows.id(1)), (WindowInfo{"Broken", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"}));
  EXPECT_EQ(read_window_info(*x, windows.id(2)), (WindowInfo{"Long", long_title.substr(0, 1024)}));
  // Without WM_CLASS the name of the process behind _NET_WM_PID stands in.
  EXPECT_EQ(read_window_info(*x, windows.id(3)), (WindowInfo{"xwin_helper", "Nameless"}));
}

TEST_F(WithWindowManager, GoneWindowsFailTheSampleAndTheConnectionLivesOn) {
  TestWindows windows(xvfb, {"--title", "Short-lived", "--class", "Temp", "--title", "Stays", "--class", "Keep"});
  ASSERT_TRUE(windows.ok());
  ASSERT_TRUE(windows.command("destroy 0"));
  {
    std::lock_guard lock(x->mutex);
    EXPECT_EQ(read_window_info(*x, windows.id(0)), std::nullopt);
    EXPECT_EQ(read_window_info(*x, 0x7ffffff), std::nullopt);
  }
  EXPECT_TRUE(x->alive());
  std::lock_guard lock(x->mutex);
  EXPECT_EQ(read_window_info(*x, windows.id(1)), (WindowInfo{"Keep", "Stays"}));
}

TEST_F(WithWindowManager, WindowListHoldsOnlyViewableWindows) {
  TestWindows windows(
      xvfb, {"--title", "Zoom Meeting", "--class", "zoom", "--title", "Never shown", "--class", "Hidden", "--unmapped",
             "--title", "Minimised", "--class", "Mini", "--title", "Editor", "--class", "Code"});
  ASSERT_TRUE(windows.ok());
  ASSERT_EQ(xdotool({"windowminimize", "--sync", windows.hex_id(2)}), 0);
  std::vector<WindowInfo> want{{"zoom", "Zoom Meeting"}, {"Code", "Editor"}};
  eventually([&] { return query_on_screen_windows(*x) == want; });
  EXPECT_EQ(query_on_screen_windows(*x), want);
}

TEST_F(WithWindowManager, IdleTimeGrowsAndResetsOnInput) {
  ASSERT_TRUE(has_idle_extension(*x));
  ASSERT_EQ(xdotool({"mousemove", "10", "10"}), 0);
  std::this_thread::sleep_for(1200ms);
  const double idle = query_idle_seconds(*x).value_or(-1);
  EXPECT_GE(idle, 1.0);
  EXPECT_LT(idle, 10.0);
  ASSERT_EQ(xdotool({"mousemove", "200", "300"}), 0);
  EXPECT_LT(query_idle_seconds(*x).value_or(-1), 0.5);
  EXPECT_GE(query_idle_seconds(*x).value_or(-1), 0.0);
}

class WithoutWindowManager : public Desktop {};

TEST_F(WithoutWindowManager, ScreenshotIsAPngOfTheScreen) {
  // Without a window manager the window sits exactly where it asked to be.
  TestWindows windows(xvfb, {"--title", "Colour", "--geometry", "100,100,200,150", "--bg", "ff8000"});
  ASSERT_TRUE(windows.ok());
  for (auto method : {CaptureMethod::shared_memory, CaptureMethod::plain}) {
    SCOPED_TRACE(method == CaptureMethod::shared_memory ? "MIT-SHM" : "XGetImage");
    auto img = capture_root(*x, method);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1280);
    EXPECT_EQ(img->height, 800);
    EXPECT_EQ(pixel(*img, 150, 150), (std::array{0xff, 0x80, 0x00}));
    EXPECT_EQ(pixel(*img, 5, 5), (std::array{0, 0, 0}));
  }
  DisplayEnv display(xvfb.display());
  auto platform = make_x11_platform();
  ScratchDir dir;
  const auto file = dir.path() / "screenshot_2025-03-14_09-30-05.png";
  ASSERT_TRUE(platform->capture_screen(file));
  auto decoded = read_png(file);
  ASSERT_TRUE(decoded) << "not a PNG";
  EXPECT_EQ(decoded->width, 1280);
  EXPECT_EQ(decoded->height, 800);
  EXPECT_EQ(pixel(*decoded, 299, 249), (std::array{0xff, 0x80, 0x00}));
  EXPECT_FALSE(platform->capture_screen(dir.path() / "missing" / "x.png"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// The grabber keeps one shared segment across grabs, and its pictures are the screen's.
TEST_F(WithoutWindowManager, GrabberReusesItsSegment) {
  TestWindows windows(xvfb, {"--title", "Colour", "--geometry", "100,100,200,150", "--bg", "ff8000"});
  ASSERT_TRUE(windows.ok());
  ScreenGrabber grabber(*x);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto raw = grabber.grab();
    ASSERT_TRUE(raw);
    auto img = to_rgb(*raw);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1280);
    EXPECT_EQ(img->height, 800);
    EXPECT_EQ(pixel(*img, 150, 150), (std::array{0xff, 0x80, 0x00}));
    EXPECT_EQ(pixel(*img, 5, 5), (std::array{0, 0, 0}));
  }
  EXPECT_EQ(grabber.segments_made(), 1);

  // The platform takes the picture at once and writes it when its pending work runs.
  DisplayEnv display(xvfb.display());
  auto platform = make_x11_platform();
  ScratchDir dir;
  const auto file = dir.path() / "later.png";
  auto pending = platform->grab_screen(file);
  ASSERT_TRUE(pending);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE((*pending)());
  auto decoded = read_png(file);
  ASSERT_TRUE(decoded) << "not a PNG";
  EXPECT_EQ(pixel(*decoded, 299, 249), (std::array{0xff, 0x80, 0x00}));
}

TEST_F(WithoutWindowManager, FrontmostComesFromTheInputFocus) {
  TestWindows windows(
      xvfb, {"--title", "Terminal", "--class", "URxvt", "--title", "Toolkit", "--class", "Gimp", "--focus-child"});
  ASSERT_TRUE(windows.ok());
  // Nothing has set the focus yet: it is PointerRoot, which names no window.
  EXPECT_EQ(front(), std::nullopt);
  ASSERT_TRUE(windows.command("focus 0"));
  EXPECT_EQ(front(), (WindowInfo{"URxvt", "Terminal"}));
  // A toolkit focuses a child of its top-level; the probe walks up to the top-level.
  ASSERT_TRUE(windows.command("focus 1"));
  EXPECT_EQ(front(), (WindowInfo{"Gimp", "Toolkit"}));
  EXPECT_EQ(query_on_screen_windows(*x), (std::vector<WindowInfo>{{"URxvt", "Terminal"}, {"Gimp", "Toolkit"}}));
}

TEST_F(WithoutWindowManager, ADisplayThatGoesAwayFailsEverySampleWithoutEndingTheProcess) {
  TestWindows windows(xvfb, {"--title", "Terminal", "--class", "URxvt"});
  ASSERT_TRUE(windows.ok());
  ASSERT_TRUE(windows.command("focus 0"));
  DisplayEnv display(xvfb.display());
  auto platform = make_x11_platform();
  ASSERT_TRUE(platform->frontmost_window());

  xvfb.stop();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(front(), std::nullopt);
    EXPECT_EQ(platform->frontmost_window(), std::nullopt);
    EXPECT_TRUE(platform->on_screen_windows().empty());
    EXPECT_EQ(platform->idle_seconds(), 0);
    EXPECT_FALSE(platform->capture_screen(std::filesystem::temp_directory_path() / "orbanel-never.png"));
  }
  EXPECT_FALSE(x->alive());
  EXPECT_EQ(query_idle_seconds(*x), std::nullopt);
  EXPECT_FALSE(capture_root(*x));
}

TEST(NoDisplay, ProbesFailAndOneLineSaysWhy) {
  DisplayEnv display(":9999");  // nothing listens there
  testing::internal::CaptureStderr();
  auto platform = make_x11_platform();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[platform] cannot open the X display: window probes fail and idle time reads 0\n");
  EXPECT_EQ(platform->frontmost_window(), std::nullopt);
  EXPECT_TRUE(platform->on_screen_windows().empty());
  EXPECT_EQ(platform->idle_seconds(), 0);
  EXPECT_EQ(platform->os_name(), "linux");
  EXPECT_TRUE(platform->screen_capture_allowed());
  EXPECT_TRUE(platform->request_screen_capture());
}

}  // namespace
}  // namespace orbanel
