#include "core/tracking/screenshots.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/commands/commands.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"
#include "support/test_support.h"
#include "support/waiting.h"

namespace orbanel {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

class Screenshots : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Madrid", 1);
    ::tzset();
    set_app_clock(&clock_);  // 2025-03-14T09:30:00Z = 10:30:00 local
    SCREENSHOT_INTERVAL = 0;
    set_dir(std::nullopt);
    wait_for_screenshot_writes();  // an earlier case's pictures may still be on their way
  }
  void TearDown() override {
    SCREENSHOT_INTERVAL = 0;
    set_dir(std::nullopt);
    set_app_clock(nullptr);
    ::unsetenv("TZ");
    ::tzset();
  }
  static void set_dir(std::optional<fs::path> dir) {
    std::lock_guard l(SCREENSHOT_DIR.mutex);
    SCREENSHOT_DIR.value = std::move(dir);
  }
  std::vector<std::string> captured_names() {
    std::lock_guard l(platform_.mutex);
    std::vector<std::string> names;
    for (const auto& p : platform_.captured) names.push_back(p.filename().string());
    return names;
  }

  test::TempDir dir_;
  FakePlatform platform_;
  FakeClock clock_;
};

TEST(ScreenshotTimestamp, ComesFromTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"screenshot_2025-03-14_09-30-05.png", "2025-03-14 09:30:05"},
      {"screenshot_2025-03-14.png", "2025:03:14"},
      {"screenshot_screenshot_2025-03-14_09-30-05.png.png", "2025-03-14 09:30:05"},
      {"screenshot_2025-03-14_09-30-05_2.png", "2025:03:14T09:30:05T2"},
      {"screenshot_.png", ""},
  };
  for (const auto& [name, timestamp] : cases) EXPECT_EQ(screenshot_timestamp(name), timestamp) << name;
}

TEST_F(Screenshots, ListingFiltersByPrefixAndSortsByTimestamp) {
  EXPECT_EQ(dispatch_sync(test::test_store(), platform_, "get_screenshots", Json{{"date", ""}}), Json::array())
      << "no directory yet";
  for (const char* name :
       {"screenshot_2025-03-14_11-00-00.png", "screenshot_2025-03-14_09-30-05.png",
        "screenshot_2025-03-02_08-00-00.png", "screenshot_2025-04-01_08-00-00.png",
        "screenshot_2025-03-14_10-00-00.jpg", "shot_2025-03-14_10-00-00.png", "screenshot_2025-03-14\xff_12-00-00.png"})
    std::ofstream(dir_.path() / name) << "x";
  set_dir(dir_.path());
  const auto names = [this](const char* date) {
    std::vector<std::string> out;
    const Json list = *dispatch_sync(test::test_store(), platform_, "get_screenshots", Json{{"date", date}});
    for (const Json& s : list) out.push_back(s["filename"]);
    return out;
  };
  using V = std::vector<std::string>;
  // Timestamps compare byte by byte: the replacement character sorts after the blank.
  EXPECT_EQ(names("2025-03-14"), (V{"screenshot_2025-03-14_09-30-05.png", "screenshot_2025-03-14_11-00-00.png",
                                    "screenshot_2025-03-14\xEF\xBF\xBD_12-00-00.png"}));
  EXPECT_EQ(names("2025-03"),
            (V{"screenshot_2025-03-02_08-00-00.png", "screenshot_2025-03-14_09-30-05.png",
               "screenshot_2025-03-14_11-00-00.png", "screenshot_2025-03-14\xEF\xBF\xBD_12-00-00.png"}));
  EXPECT_EQ(names("").size(), 5u);
  EXPECT_EQ(names("../"), V{});

  const Json one = *dispatch_sync(test::test_store(), platform_, "get_screenshots", Json{{"date", "2025-03-14_09"}});
  EXPECT_EQ(one,
            Json::parse(R"([{"path":")" + (dir_.path() / "screenshot_2025-03-14_09-30-05.png").string() +
                        R"(","timestamp":"2025-03-14 09:30:05","filename":"screenshot_2025-03-14_09-30-05.png"}])"));
}

TEST_F(Screenshots, LoopLooksEvery30SecondsWhileOffThenCapturesEachInterval) {
  std::jthread loop(screenshot_loop, std::ref(platform_), dir_.path());
  ASSERT_TRUE(clock_.wait_for_sleep_count(1));
  clock_.advance(seconds(30));
  ASSERT_TRUE(clock_.wait_for_sleep_count(2));
  EXPECT_EQ(platform_.capture_calls, 0) << "off until an interval is set";

  ASSERT_EQ(dispatch_sync(test::test_store(), platform_, "set_screenshot_interval", Json{{"minutes", 5}}),
            Json(nullptr));
  clock_.advance(seconds(30));  // the current 30 s look ends: first capture
  ASSERT_TRUE(clock_.wait_for_sleep_count(3));
  EXPECT_EQ(captured_names(), std::vector<std::string>{"screenshot_2025-03-14_10-31-00.png"});
  EXPECT_TRUE(fs::exists(dir_.path() / "screenshot_2025-03-14_10-31-00.png"));

  clock_.advance(seconds(299));
  EXPECT_EQ(platform_.capture_calls, 1);
  clock_.advance(seconds(1));
  ASSERT_TRUE(clock_.wait_for_sleep_count(4));
  EXPECT_EQ(platform_.capture_calls, 2);

  // A failing capture is silent and the loop goes on.
  platform_.edit([](FakePlatform::Script& s) { s.capture_ok = false; });
  clock_.advance(seconds(300));
  ASSERT_TRUE(clock_.wait_for_sleep_count(5));
  EXPECT_EQ(platform_.capture_calls, 3);

  loop.request_stop();
  clock_.advance(seconds(300));
}

// The largest interval the command accepts is slept in pieces the clock can hold, not
// wrapped into a short wait.
TEST_F(Screenshots, LargestIntervalWaitsInsteadOfWrapping) {
  ASSERT_EQ(dispatch_sync(test::test_store(), platform_, "set_screenshot_interval",
                          Json{{"minutes", MAX_SCREENSHOT_MINUTES}}),
            Json(nullptr));
  std::jthread loop(screenshot_loop, std::ref(platform_), dir_.path());
  ASSERT_TRUE(clock_.wait_for_sleep_count(1));
  EXPECT_EQ(platform_.capture_calls, 1);
  for (int day = 2; day <= 4; ++day) {
    clock_.advance(hours(24));
    ASSERT_TRUE(clock_.wait_for_sleep_count(day));
  }
  EXPECT_EQ(platform_.capture_calls, 1);
  loop.request_stop();
  clock_.advance(hours(24));
}

// The grab returns at once; the slow writing runs afterwards on a thread of the lowest priority,
// and while two pictures wait to be written a further picture is dropped, not queued.
TEST_F(Screenshots, PictureIsWrittenLaterOnALowPriorityThread) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<std::pair<std::thread::id, int>> writer;
  std::atomic<bool> first{true};
  platform_.edit([&](FakePlatform::Script& s) {
    s.write_later = true;
    s.before_write = [&, open] {
      if (first.exchange(false))
        writer.set_value({std::this_thread::get_id(), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))});
      open.wait();
    };
  });
  take_screenshot(platform_, dir_.path());
  auto seen = writer.get_future();
  ASSERT_EQ(seen.wait_for(seconds(10)), std::future_status::ready);
  const auto [thread, nice] = seen.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(nice, 19);
  const fs::path first_file = dir_.path() / "screenshot_2025-03-14_10-30-00.png";
  EXPECT_FALSE(fs::exists(first_file)) << "written before the writer ran";

  clock_.advance(seconds(1));
  take_screenshot(platform_, dir_.path());  // waits behind the first
  clock_.advance(seconds(1));
  take_screenshot(platform_, dir_.path());  // two already wait: dropped
  EXPECT_EQ(platform_.capture_calls, 3);

  gate.set_value();
  const fs::path second_file = dir_.path() / "screenshot_2025-03-14_10-30-01.png";
  (void)test::eventually([&] { return fs::exists(first_file) && fs::exists(second_file); }, seconds(10));
  EXPECT_TRUE(fs::exists(first_file));
  EXPECT_TRUE(fs::exists(second_file));
  EXPECT_FALSE(fs::exists(dir_.path() / "screenshot_2025-03-14_10-30-02.png"));
}

// Last in the file: the thread it starts stays until the process ends (on the system clock), and
// so does its platform.
TEST_F(Screenshots, StartCreatesTheDirectoryAndRecordsIt) {
  set_app_clock(nullptr);
  static FakePlatform* lasting = new FakePlatform;
  const fs::path dir = dir_.path() / "data" / "screenshots";
  ASSERT_TRUE(start_screenshot_loop(*lasting, dir));
  EXPECT_TRUE(fs::is_directory(dir));
  std::lock_guard l(SCREENSHOT_DIR.mutex);
  EXPECT_EQ(SCREENSHOT_DIR.value, dir);
}

}  // namespace
}  // namespace orbanel
