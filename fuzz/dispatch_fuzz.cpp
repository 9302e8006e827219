// Feeds arbitrary command names and JSON arguments to the command table, against a store in a
// temporary directory and the fake platform. Input: the command name, a newline, then the
// arguments as JSON text (anything that does not parse is sent as an empty object).
// Every call must answer exactly once, with a result or an error text that is valid JSON.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/commands/commands.h"
#include "core/store/store.h"
#include "core/tracking/screenshots.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_platform.h"

namespace {

using namespace orbanel;

// Commands that reach the network (the agency server, Notion) are left out: a fuzzer must not
// send requests to addresses it made up.
// Setting a Notion key refreshes the task board at once, so it goes to the network too.
constexpr std::string_view NETWORK_COMMANDS[] = {
    "sync_now",           "ask_assistant",       "get_my_tasks",      "get_team_deliverables",
    "get_tasks_for_date", "refresh_notion_data", "set_notion_api_key"};

FakePlatform* fake_platform = nullptr;
FakeClock* fake_clock = nullptr;

void fail(const char* what) {
  std::fprintf(stderr, "dispatch_fuzz: %s\n", what);
  std::abort();
}

Store* fuzz_store = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Madrid", 1);
  std::string pattern = (std::filesystem::temp_directory_path() / "orbanel-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("no temp dir");
  const std::filesystem::path dir = pattern;
  auto opened = Store::open(dir / "tracker.db");
  if (!opened) fail(opened.error().c_str());
  fuzz_store = new Store(std::move(*opened));  // lives to the end: workers may still use it

  // A few stored blocks, so that edits and the day and month reads have rows to work on.
  for (int i = 0; i < 3; ++i) {
    Activity a;
    a.id = "a" + std::to_string(i + 1);
    a.timestamp_start = Instant{std::chrono::seconds(1'741'940'000 + i * 600)};  // 2025-03-14
    a.timestamp_end = a.timestamp_start + std::chrono::seconds(300);
    a.duration_seconds = 300;
    a.app_name = "Code";
    a.client_id = i == 2 ? std::optional<std::string>("ghost") : std::optional<std::string>("internal");
    a.is_meeting = i == 1;
    if (auto r = fuzz_store->insert_activity(a); !r) fail(r.error().c_str());
  }

  fake_platform = new FakePlatform;
  fake_platform->edit([&](FakePlatform::Script& s) {
    s.data_dir = dir;
    s.windows = {{"zoom.us", "Zoom Meeting"}, {"", ""}};
  });
  fake_clock = new FakeClock;
  set_app_clock(fake_clock);

  const auto shots = dir / "screenshots";
  std::filesystem::create_directories(shots);
  for (const char* name : {"screenshot_2025-03-14_09-30-05.png", "screenshot_2025-03-14.png", "screenshot_.png",
                           "screenshot_a_b_c.png", "other.png", "screenshot_2025-03-14_\xff.png"})
    std::ofstream(shots / name) << "x";
  std::lock_guard lock(SCREENSHOT_DIR.mutex);
  SCREENSHOT_DIR.value = shots;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view name = input.substr(0, newline);
  const std::string_view args_text = newline == std::string_view::npos ? "" : input.substr(newline + 1);
  for (std::string_view skipped : NETWORK_COMMANDS)
    if (name == skipped) return -1;  // not added to the corpus

  Json args = Json::parse(args_text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = Json::object();

  // Plain commands answer inside dispatch, asynchronous ones later from a worker; wait for
  // either (a command that never answers is caught by libFuzzer's -timeout).
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    CommandResult result;
  };
  auto answer = std::make_shared<Answer>();
  dispatch(*fuzz_store, *fake_platform, name, args, [answer](CommandResult r) {
    std::lock_guard lock(answer->mutex);
    if (++answer->count > 1) fail("answered more than once");
    answer->result = std::move(r);
    answer->done.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  answer->done.wait(lock, [&] { return answer->count > 0; });
  const CommandResult& result = answer->result;

  // The shell sends both forms as JSON; invalid UTF-8 or the like would throw here.
  if (result) (void)result->dump();
  else (void)Json(result.error()).dump();
  return 0;
}
