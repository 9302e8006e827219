#include "core/startup/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/fake_platform.h"
#include "support/test_support.h"

namespace orbanel {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// A first start and a start on an older, world-readable install both leave only the user able to
// read the folder, the store and its journal files, the screenshots and the settings.
TEST(Startup, DataDirectoryAndEveryFileInItArePrivate) {
  struct Case {
    const char* name;
    bool older_install;
  } cases[] = {{"first start", false}, {"install made with 0755 and 0644", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const fs::path dir = tmp.path() / "data";
    if (c.older_install) {
      fs::create_directories(dir / "screenshots");
      std::ofstream(dir / "screenshots" / "2025-03-14_09-30-00.png") << "png";
      std::ofstream(dir / "tracker-settings.json") << "{}";
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
      fs::permissions(dir / "screenshots" / "2025-03-14_09-30-00.png",
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    FakePlatform fake;
    fake.edit([&](auto& s) { s.data_dir = dir; });
    auto opened = open_data_dir_and_store(fake);
    ASSERT_TRUE(opened) << opened.error();
    Activity a;
    a.id = "a";
    a.duration_seconds = 5;
    a.app_name = "Code";
    ASSERT_TRUE(opened->store.insert_activity(a));
    make_private(dir);  // the journal files SQLite made meanwhile, as at the next start

    EXPECT_EQ(mode_of(dir), fs::perms::owner_all);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(mode_of(entry.path()),
                entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(fs::exists(dir / "tracker.db"));
  }
}

}  // namespace
}  // namespace orbanel
